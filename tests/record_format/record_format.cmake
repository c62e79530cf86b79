# The record of the driver's setting, which decides what a removal writes as
# the system account: its parser and formatter, built for the host (they
# need no Windows), through a table of cases and a fuzz run of a fixed
# seed and length, both with the address and behaviour sanitizers.
find_program(TOLVANE_HOST_CLANG NAMES clang++-14 clang++ REQUIRED)
set(record_sources ${PROJECT_SOURCE_DIR}/package/setting/setting_record.cpp)
set(record_cases ${CMAKE_CURRENT_BINARY_DIR}/tolvane_record_cases)
set(record_fuzz ${CMAKE_CURRENT_BINARY_DIR}/tolvane_record_fuzz)
set(host_flags -std=c++17 -O1 -g -Wall -Wextra -Werror -I${PROJECT_SOURCE_DIR} -fno-sanitize-recover=all)
add_custom_command(
  OUTPUT ${record_cases}
  COMMAND ${TOLVANE_HOST_CLANG} ${host_flags} -fsanitize=address,undefined -o ${record_cases}
          ${CMAKE_CURRENT_SOURCE_DIR}/record_format/record_cases.cpp ${record_sources}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/record_format/record_cases.cpp ${record_sources}
          ${PROJECT_SOURCE_DIR}/package/setting/setting_record.h
  COMMENT "Building the record's cases for the host")
add_custom_command(
  OUTPUT ${record_fuzz}
  COMMAND ${TOLVANE_HOST_CLANG} ${host_flags} -fsanitize=fuzzer,address,undefined -o ${record_fuzz}
          ${CMAKE_CURRENT_SOURCE_DIR}/record_format/record_fuzz.cpp ${record_sources}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/record_format/record_fuzz.cpp ${record_sources}
          ${PROJECT_SOURCE_DIR}/package/setting/setting_record.h
  COMMENT "Building the record's fuzz target for the host")
add_custom_target(tolvane_record_tools ALL DEPENDS ${record_cases} ${record_fuzz})
add_test(NAME record.cases COMMAND ${record_cases})
add_test(NAME record.fuzz
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/record_format/record_fuzz.sh --fuzzer ${record_fuzz}
          --seeds ${CMAKE_CURRENT_SOURCE_DIR}/record_format/seeds.txt --work ${CMAKE_CURRENT_BINARY_DIR}/record-fuzz)
set_tests_properties(record.cases record.fuzz PROPERTIES TIMEOUT 300)
