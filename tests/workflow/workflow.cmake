# The hosted workflow that runs the pilot on Windows: actionlint finds
# nothing in it, it holds what that run rests on, and each check fails on a
# copy made wrong for it.
tolvane_shell_test(tree.workflow workflow/validate.sh
  OPTIONS --work ${CMAKE_CURRENT_BINARY_DIR}/workflow-checks
  PROPERTIES TIMEOUT 120)
