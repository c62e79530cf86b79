# What the tests' CMake files (tests/ and its rooms, bench/) build and run
# their pieces with, included only when the tests are on:
#   tolvane_test_program(<target> SOURCES <source>... [LIBRARIES <library>...]
#                        [DEFINITIONS <definition>...])
#   tolvane_wine_test(<name> [LANE x86_64|i686] PROGRAM <program> [ARGS <argument>...]
#                     [FIXTURES <fixture>...] [PROPERTIES <property> <value>...])
#   tolvane_shell_test(<name> <script> [X86] [OPTIONS <--option> <value>...]
#                      [FIXTURES <fixture>...] [PROPERTIES <property> <value>...])

set(TOLVANE_WINE ${PROJECT_SOURCE_DIR}/scripts/wine.sh)
# Runs a command where 32-bit code runs: natively where the machine can,
# else under emulation; where it can do neither, scripts/x86.sh fails the
# test and says why.
set(TOLVANE_X86 ${PROJECT_SOURCE_DIR}/scripts/x86.sh exec)
# Each lane's throwaway Wine prefix, and what its Wine runs under: the
# x86_64 lane's as it is, the i686 lane's where 32-bit code runs.
foreach(lane x86_64 i686)
  set(TOLVANE_PREFIX_${lane} ${CMAKE_BINARY_DIR}/wine-prefix-${lane})
endforeach()
set(TOLVANE_LANE_RUNNER_x86_64 "")
set(TOLVANE_LANE_RUNNER_i686 ${TOLVANE_X86})

# A test program (the harness, a checker, the pilot, a tool of the tests):
# a console program with a wide entry and its runtime linked in, so that it
# needs only system DLLs in any prefix.
function(tolvane_test_program target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;DEFINITIONS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_options(${target} PRIVATE -static -municode)
  if(ARG_LIBRARIES)
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES})
  endif()
  if(ARG_DEFINITIONS)
    target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
  endif()
endfunction()

# PROGRAM (a target's file or a path) with ARGS, under Wine in the lane's
# prefix (the x86_64 lane's unless LANE says another), which the test needs
# up: the lane's fixture, and FIXTURES besides. PROPERTIES: its time-out
# and any other.
function(tolvane_wine_test name)
  cmake_parse_arguments(ARG "" "LANE;PROGRAM" "ARGS;FIXTURES;PROPERTIES" ${ARGN})
  if(NOT ARG_LANE)
    set(ARG_LANE x86_64)
  endif()
  add_test(NAME ${name}
    COMMAND ${TOLVANE_LANE_RUNNER_${ARG_LANE}} ${TOLVANE_WINE} run ${TOLVANE_PREFIX_${ARG_LANE}} ${ARG_PROGRAM} ${ARG_ARGS})
  set(fixtures wine_${ARG_LANE} ${ARG_FIXTURES})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${fixtures}" ${ARG_PROPERTIES})
endfunction()

# tests/<script>, given the source tree as --source-dir and then OPTIONS
# (its named options, see tests/common/options.sh), with the tests' facts
# (TOLVANE_FACTS, which tests/common/checks.sh sources), needing FIXTURES.
# X86: run where 32-bit code runs.
function(tolvane_shell_test name script)
  cmake_parse_arguments(ARG "X86" "" "OPTIONS;FIXTURES;PROPERTIES" ${ARGN})
  set(command ${PROJECT_SOURCE_DIR}/tests/${script} --source-dir ${PROJECT_SOURCE_DIR} ${ARG_OPTIONS})
  if(ARG_X86)
    list(PREPEND command ${TOLVANE_X86})
  endif()
  add_test(NAME ${name} COMMAND ${command})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT TOLVANE_FACTS=${TOLVANE_SHELL_FACTS} ${ARG_PROPERTIES})
  if(ARG_FIXTURES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
endfunction()
