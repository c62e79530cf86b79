# The test builds, in both builds: the program with one piece made to fail,
# the next release, a broken manifest, and the package's custom actions
# made to fail.

# What the harness finds in its lane's tests folder, said once: each file
# with the field of the harness's Programs that holds its path. The
# harness's fields and its table of files are written from this list
# (tolvane_harness_tables.h, tests/harness/harness.cmake), so that a group
# can use only a program that CMake builds.
set(TOLVANE_HARNESS_PROGRAMS "")
# tolvane_harness_build(<target> <field> ...): a test build the harness runs,
# the program with one piece made to fail, named as the harness finds it.
macro(tolvane_harness_build target field)
  tolvane_executable(${target} ${ARGN})
  list(APPEND TOLVANE_HARNESS_PROGRAMS ${field} ${target}.exe)
endmacro()
tolvane_harness_build(tolvane_no_template noTemplate RC_DEFINES TOLVANE_OMIT_WORKER_TEMPLATE)
add_library(tolvane_failing_timer_piece OBJECT test_builds/failing_timer.cpp)
tolvane_harness_build(tolvane_failing_timer failingTimer TIMER tolvane_failing_timer_piece)
add_library(tolvane_window_left_piece OBJECT test_builds/window_left.cpp)
tolvane_harness_build(tolvane_window_left windowLeft TIMER tolvane_window_left_piece)
add_library(tolvane_no_text_memory_piece OBJECT test_builds/no_text_memory.cpp)
tolvane_harness_build(tolvane_no_text_memory noTextMemory NOTHROW_MEMORY tolvane_no_text_memory_piece)
add_library(tolvane_no_default_dll_directories_piece OBJECT test_builds/no_default_dll_directories.cpp)
tolvane_harness_build(tolvane_no_default_dll_directories noDefaultDllDirectories DLL_DIRECTORIES
  tolvane_no_default_dll_directories_piece)

# The next release as the package sees it: the same program, its version's
# last part one higher, for the package's upgrade and downgrade tests.
math(EXPR TOLVANE_NEXT_TWEAK "${PROJECT_VERSION_TWEAK} + 1")
tolvane_executable(tolvane_next_release
  VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.${TOLVANE_NEXT_TWEAK})

# Manifest 130 not well-formed, for the exe checker to refuse.
tolvane_executable(tolvane_broken_manifest RC_DEFINES TOLVANE_BROKEN_ELEVATION_MANIFEST)
target_include_directories(tolvane_broken_manifest PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
set_property(SOURCE ${PROJECT_SOURCE_DIR}/res/tolvane.rc APPEND PROPERTY OBJECT_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/broken.xml)

# The package's custom actions, their reading made to fail and their reads
# of the driver's value failing after the open, for the fault packages; a
# DLL of each bitness, as the package's own is.
tolvane_custom_actions(tolvane_failing_reading test_builds/failing_reading.cpp $<TARGET_OBJECTS:tolvane_setting_record>)
