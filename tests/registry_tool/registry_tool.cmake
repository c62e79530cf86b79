# Sets and shows one registry value exactly, and guards a key, for the
# package's way-back tests and the pilot's.
tolvane_test_program(tolvane_registry_value SOURCES registry_tool/registry_value.cpp)
