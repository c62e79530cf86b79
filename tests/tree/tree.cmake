# What the repository tracks: the layout's folders only, and no built or
# dumped binary outside tests/fixtures.
tolvane_shell_test(tree.tracked_files tree/tracked_files.sh PROPERTIES TIMEOUT 60)
# Every file that writes out a product fact is on the tests guide's list of
# what to touch when it changes.
tolvane_shell_test(tree.fact_literals tree/fact_literals.sh PROPERTIES TIMEOUT 60)
# The facts are written as they stand, whatever CMake or the shell would
# make of their text.
add_test(NAME tree.facts_verbatim
  COMMAND ${CMAKE_COMMAND} -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/facts-verbatim -P ${CMAKE_CURRENT_SOURCE_DIR}/tree/facts_verbatim.cmake)
set_tests_properties(tree.facts_verbatim PROPERTIES TIMEOUT 60)
