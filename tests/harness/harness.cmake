# The harness's room. In both builds, the lane's probe: the hook DLL, the
# host program that installs it, and a DLL that says when it is loaded, to
# be planted beside the exe. In the x86_64 build, the harness itself, its
# tables, and each lane's behaviour groups.

# The hook procedure is exported undecorated on both targets.
add_library(tolvane_probe SHARED harness/probe_hook.cpp)
set_target_properties(tolvane_probe PROPERTIES PREFIX "")
target_link_options(tolvane_probe PRIVATE -static -Wl,--kill-at)
target_link_libraries(tolvane_probe PRIVATE tolvane_test_facts)
add_library(tolvane_planted SHARED harness/planted_dll.cpp)
set_target_properties(tolvane_planted PROPERTIES PREFIX "")
target_link_options(tolvane_planted PRIVATE -static)
tolvane_test_program(tolvane_probe_host SOURCES harness/probe_host.cpp)
add_dependencies(tolvane_probe_host tolvane_probe)
list(APPEND TOLVANE_HARNESS_PROGRAMS probeHost tolvane_probe_host.exe plantedDll tolvane_planted.dll)

if(TOLVANE_RUNS_TESTS)
  tolvane_test_program(tolvane_harness
    SOURCES
      harness/main.cpp
      harness/scenario.cpp
      harness/registry_groups.cpp
      harness/window_group.cpp
      harness/trace_groups.cpp
      harness/instance_groups.cpp
      harness/load_groups.cpp
      harness/start_rows.cpp
      harness/probe_client.cpp
      harness/relay_trace.cpp
    LIBRARIES tolvane_test_common)
  # A group function that no row of the groups declares is an error, not a
  # group built and never run.
  target_compile_options(tolvane_harness PRIVATE -Wmissing-declarations)

  # The harness's tables, written from the rows of tests/harness/groups.cmake
  # and from the programs of the lane's tests folder, as macros that take a
  # row's fields.
  include(harness/groups.cmake)
  # tolvane_macro_rows(<var> <row> <first> <second> ...): each pair of the
  # list as <row> with @1@ and @2@ put in, a macro's continued line each.
  function(tolvane_macro_rows var row)
    set(rows "")
    set(pairs ${ARGN})
    while(pairs)
      list(POP_FRONT pairs first second)
      string(REPLACE "@1@" "${first}" line "${row}")
      string(REPLACE "@2@" "${second}" line "${line}")
      string(APPEND rows " \\\n    ${line}")
    endwhile()
    set(${var} "${rows}" PARENT_SCOPE)
  endfunction()
  tolvane_macro_rows(group_rows "GROUP(L\"@1@\", @2@)" ${TOLVANE_BEHAVIOUR_GROUPS})
  tolvane_macro_rows(program_rows "PROGRAM(@1@, L\"@2@\")" ${TOLVANE_HARNESS_PROGRAMS})
  tolvane_write_text(${CMAKE_CURRENT_BINARY_DIR}/harness-tables/tolvane_harness_tables.h "\
// Written by the build from tests/harness/groups.cmake, tests/harness/harness.cmake and
// tests/test_builds/test_builds.cmake: change those, not this.
#pragma once

// GROUP(name, function): each behaviour group.
#define TOLVANE_BEHAVIOUR_GROUPS(GROUP)${group_rows}

// PROGRAM(field of Programs, file): each program of the lane's tests folder.
#define TOLVANE_TESTS_FOLDER_PROGRAMS(PROGRAM)${program_rows}
")
  target_include_directories(tolvane_harness PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/harness-tables)
  # The groups' names, each a test in each lane.
  set(TOLVANE_BEHAVIOUR_GROUP_NAMES "")
  set(pairs ${TOLVANE_BEHAVIOUR_GROUPS})
  while(pairs)
    list(POP_FRONT pairs name function)
    list(APPEND TOLVANE_BEHAVIOUR_GROUP_NAMES ${name})
  endwhile()

  # tolvane_behaviour_test(<lane> <test> <group> [EXE <exe>] [FIXTURES <fixture>...]
  #                        [PROPERTIES <property> <value>...])
  # The test <lane>.<test>: the harness runs <group> on the lane's programs
  # (on EXE instead of the lane's tolvane.exe where given). One registry and
  # one mutex name in a prefix: never two at once. And nothing else beside
  # them: the groups time the program, and ctest runs the other tests
  # several at a time.
  function(tolvane_behaviour_test lane test group)
    cmake_parse_arguments(ARG "" "EXE" "FIXTURES;PROPERTIES" ${ARGN})
    tolvane_wine_test(${lane}.${test} LANE ${lane}
      PROGRAM $<TARGET_FILE:tolvane_harness> ARGS ${group} ${TOLVANE_LANE_BUILD_${lane}} ${ARG_EXE}
      FIXTURES ${ARG_FIXTURES}
      PROPERTIES RESOURCE_LOCK wine_prefix_${lane} RUN_SERIAL TRUE TIMEOUT 300 ${ARG_PROPERTIES})
  endfunction()

  # tolvane_lane(<lane>)
  # The prefix set-up, one test per behaviour group (tests/harness/groups.cmake),
  # the signed copy of the lane's exe run as the product does, and the
  # prefix's end. Each group's test sends Wine's output to a file of its
  # own, which the groups that read Wine's relay trace of the program read
  # back.
  function(tolvane_lane lane)
    set(wine ${TOLVANE_LANE_RUNNER_${lane}} ${TOLVANE_WINE})
    add_test(NAME ${lane}.wine_prefix_up COMMAND ${wine} up ${TOLVANE_PREFIX_${lane}})
    set_tests_properties(${lane}.wine_prefix_up PROPERTIES FIXTURES_SETUP wine_${lane} TIMEOUT 300)
    add_test(NAME ${lane}.wine_prefix_down COMMAND ${wine} down ${TOLVANE_PREFIX_${lane}})
    set_tests_properties(${lane}.wine_prefix_down PROPERTIES FIXTURES_CLEANUP wine_${lane} TIMEOUT 60)
    foreach(group ${TOLVANE_BEHAVIOUR_GROUP_NAMES})
      tolvane_behaviour_test(${lane} behaviour.${group} ${group}
        PROPERTIES ENVIRONMENT TOLVANE_WINE_STDERR=${CMAKE_BINARY_DIR}/${lane}-${group}-wine.txt)
    endforeach()
    foreach(group ${TOLVANE_SIGNED_COPY_GROUPS})
      tolvane_behaviour_test(${lane} behaviour.signed_${group} ${group} EXE ${TOLVANE_SIGNED}/${lane}/tolvane.exe
        FIXTURES signed)
    endforeach()
  endfunction()

  tolvane_lane(x86_64)
  # The prefixes' wineserver stays up between the programs a test runs.
  tolvane_shell_test(x86_64.wine_server_kept harness/server_kept.sh
    OPTIONS --prefix ${CMAKE_BINARY_DIR}/wine-prefix-server-kept --work ${CMAKE_BINARY_DIR}/server-kept
    PROPERTIES TIMEOUT 120)
  # The benchmark's yardstick does Tolvane's job without its framework; it
  # must be the job the tests hold Tolvane to, its delay included, or the
  # benchmark would time another.
  foreach(group ${TOLVANE_YARDSTICK_GROUPS})
    tolvane_behaviour_test(x86_64 yardstick.${group} ${group} EXE $<TARGET_FILE:tolvane_plain_win32>)
  endforeach()
  tolvane_lane(i686)
endif()
