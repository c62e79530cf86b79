# Writes the tests' facts (tests/facts.cmake) in the forms their readers
# take: a C++ header for every test program, and a file for the shell tests
# to source; CMake itself reads them as variables of their names.
#   tolvane_facts_comment(<text>)           a comment above what follows
#   tolvane_text_fact(<name> <text>)        a wide string, and a shell word
#   tolvane_number_fact(<name> <C++ type> <number>)
#   tolvane_list_fact(<name> <text>...)     an array of wide strings, a shell array
#   tolvane_write_facts(<header> <shell file>)
# A fact is stated in tests/facts.cmake alone, as the value the tests hold
# the product to, never derived from the product's own sources.

set(TOLVANE_FACTS_HEADER "")
set(TOLVANE_FACTS_SHELL "")

# Functions, not macros: a macro would put each value back into CMake code,
# where its backslashes would be read as escapes.
function(tolvane_facts_comment text)
  set(TOLVANE_FACTS_HEADER "${TOLVANE_FACTS_HEADER}\n// ${text}\n" PARENT_SCOPE)
  set(TOLVANE_FACTS_SHELL "${TOLVANE_FACTS_SHELL}\n# ${text}\n" PARENT_SCOPE)
endfunction()

# C++: backslashes and quotes escaped; shell: in single quotes.
function(tolvane_quoted_fact cxx_var shell_var text)
  string(REPLACE "\\" "\\\\" cxx "${text}")
  string(REPLACE "\"" "\\\"" cxx "${cxx}")
  string(REPLACE "'" "'\\''" shell "${text}")
  set(${cxx_var} "L\"${cxx}\"" PARENT_SCOPE)
  set(${shell_var} "'${shell}'" PARENT_SCOPE)
endfunction()

function(tolvane_text_fact name text)
  tolvane_quoted_fact(cxx shell "${text}")
  set(TOLVANE_FACTS_HEADER "${TOLVANE_FACTS_HEADER}constexpr wchar_t ${name}[] = ${cxx};\n" PARENT_SCOPE)
  set(TOLVANE_FACTS_SHELL "${TOLVANE_FACTS_SHELL}${name}=${shell}\n" PARENT_SCOPE)
  set(${name} "${text}" PARENT_SCOPE)
endfunction()

function(tolvane_number_fact name type number)
  set(TOLVANE_FACTS_HEADER "${TOLVANE_FACTS_HEADER}constexpr ${type} ${name} = ${number};\n" PARENT_SCOPE)
  set(TOLVANE_FACTS_SHELL "${TOLVANE_FACTS_SHELL}${name}=$((${number}))\n" PARENT_SCOPE)
  set(${name} "${number}" PARENT_SCOPE)
endfunction()

function(tolvane_list_fact name)
  set(cxx_items "")
  set(shell_items "")
  foreach(item ${ARGN})
    tolvane_quoted_fact(cxx shell "${item}")
    list(APPEND cxx_items "${cxx}")
    list(APPEND shell_items "${shell}")
  endforeach()
  list(JOIN cxx_items ", " cxx_items)
  list(JOIN shell_items " " shell_items)
  set(TOLVANE_FACTS_HEADER "${TOLVANE_FACTS_HEADER}constexpr const wchar_t* ${name}[] = {${cxx_items}};\n" PARENT_SCOPE)
  set(TOLVANE_FACTS_SHELL "${TOLVANE_FACTS_SHELL}${name}=(${shell_items})\n" PARENT_SCOPE)
  set(${name} ${ARGN} PARENT_SCOPE)
endfunction()

# Written verbatim (file(CONFIGURE) would read @NAME@ in a fact as a CMake
# variable), and only when the text changed, so that an unchanged fact
# rebuilds nothing.
function(tolvane_write_text path text)
  if(EXISTS "${path}")
    file(READ "${path}" written)
    if(written STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${text}")
endfunction()

function(tolvane_write_facts header shell)
  set(note "Written by the build from tests/facts.cmake: change that file, not this one.")
  tolvane_write_text("${header}" "// ${note}\n#pragma once\n\n#include <windows.h>\n${TOLVANE_FACTS_HEADER}")
  tolvane_write_text("${shell}" "# ${note}\n${TOLVANE_FACTS_SHELL}")
endfunction()
