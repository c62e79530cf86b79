# The check helper of the test scripts, to be sourced. Each check runs a
# command, prints "ok" or "FAILED" with what the command printed, and counts
# the failures; `checks_done` prints the count and fails if there were any.
# CHECK_LOG names the file that holds a command's output meanwhile. It also
# brings the tests' facts (TOLVANE_FACTS, written by the build from
# tests/facts.cmake), each as the shell variable (or array) of its name.
. "${TOLVANE_FACTS:?names the product_facts.sh that the build writes}"
failures=0

check() {  # check DESCRIPTION COMMAND...
  if "${@:2}" >"$CHECK_LOG" 2>&1; then
    echo "  ok: $1"
  else
    echo "  FAILED: $1"
    sed 's/^/    /' "$CHECK_LOG"
    failures=$((failures + 1))
  fi
}

# A step that the checks after it need, not a check of its own: said as
# set-up, and counted only when it fails.
setup() {  # setup DESCRIPTION COMMAND...
  if "${@:2}" >"$CHECK_LOG" 2>&1; then
    echo "  set up: $1"
  else
    echo "  FAILED to set up: $1"
    sed 's/^/    /' "$CHECK_LOG"
    failures=$((failures + 1))
  fi
}

checks_done() {
  echo "$failures failed check(s)"
  [ "$failures" -eq 0 ]
}
