# The facts as their readers see them: cmake/facts.cmake writes a fact's
# text as it stands, whatever CMake or the shell would make of it (an
# @NAME@, a ${...}, backslashes, both kinds of quote), into the C++ header
# and the shell file. Fails, naming the form and the fact.
#   cmake -DWORK_DIR=<folder> -P tests/tree/facts_verbatim.cmake
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/facts.cmake)

set(PROJECT_NAME "Tolvane")
set(kAtNames_cxx [[L"no @PROJECT_NAME@ left"]])
set(kAtNames_text [[no @PROJECT_NAME@ left]])
set(kVariable_cxx [[L"${PROJECT_NAME} and $ENV{HOME}"]])
set(kVariable_text [[${PROJECT_NAME} and $ENV{HOME}]])
set(kQuoted_cxx [[L"C:\\Program Files\\\"it's\""]])
set(kQuoted_text [[C:\Program Files\"it's"]])
set(facts kAtNames kVariable kQuoted)
foreach(fact ${facts})
  tolvane_text_fact(${fact} "${${fact}_text}")
endforeach()
set(header ${WORK_DIR}/facts.h)
set(shell ${WORK_DIR}/facts.sh)
file(REMOVE ${header} ${shell})
tolvane_write_facts(${header} ${shell})

set(failures 0)
file(READ ${header} header_text)
foreach(fact ${facts})
  string(FIND "${header_text}" "constexpr wchar_t ${fact}[] = ${${fact}_cxx};\n" at)
  if(at EQUAL -1)
    message("FAILED: ${fact} is not ${${fact}_cxx} in the C++ header:\n${header_text}")
    math(EXPR failures "${failures} + 1")
  endif()
  execute_process(COMMAND bash -c ". \"$1\" && printf '%s' \"\${!2}\"" bash ${shell} ${fact}
                  OUTPUT_VARIABLE shell_value RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT shell_value STREQUAL "${${fact}_text}")
    message("FAILED: ${fact} reads as [${shell_value}] in the shell file, not [${${fact}_text}]")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} failed check(s)")
endif()
list(LENGTH facts count)
message("${count} facts, each written as it stands for C++ and the shell")
