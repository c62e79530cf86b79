# The check helper of the test scripts, to be sourced. Each check runs a
# command, prints "ok" or "FAILED" with what the command printed, and counts
# the failures; `checks_done` prints the count and fails if there were any.
# CHECK_LOG names the file that holds a command's output meanwhile. It also
# brings the tests' facts (TOLVANE_FACTS, written by the build from
# tests/facts.cmake), each as the shell variable (or array) of its name.
. "${TOLVANE_FACTS:?names the product_facts.sh that the build writes}"
failures=0

# Runs COMMAND with its output held in CHECK_LOG, says DONE or FAILED
# before DESCRIPTION, shows the output of a failure and counts it.
run_step() {  # run_step DONE FAILED DESCRIPTION COMMAND...
  if "${@:4}" >"$CHECK_LOG" 2>&1; then
    echo "  $1$3"
  else
    echo "  $2$3"
    sed 's/^/    /' "$CHECK_LOG"
    failures=$((failures + 1))
  fi
}

check() { run_step "ok: " "FAILED: " "$@"; }  # check DESCRIPTION COMMAND...

# A step that the checks after it need, not a check of its own: said as
# set-up, and counted only when it fails.
setup() { run_step "set up: " "FAILED to set up: " "$@"; }  # setup DESCRIPTION COMMAND...

checks_done() {
  echo "$failures failed check(s)"
  [ "$failures" -eq 0 ]
}
