# What the harness, the checkers and the bench share: PE and XML readers on
# the system's own APIs, process watch, registry fixture, text, checks.
add_library(tolvane_test_common STATIC
  common/child_process.cpp
  common/file_bytes.cpp
  common/pe_file.cpp
  common/process_watch.cpp
  common/registry_fixture.cpp
  common/task_rules.cpp
  common/task_schema.cpp
  common/text.cpp
  common/xml_reader.cpp)
target_link_libraries(tolvane_test_common PUBLIC shlwapi tolvane_test_facts)
