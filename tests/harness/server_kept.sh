#!/usr/bin/env bash
# A prefix's wineserver outlives the programs that scripts/wine.sh runs in
# it, until `down`, even where it had ended before a run: the one Wine
# starts by itself retires as soon as its last program ends, and a program
# started while it retires can die without a word.
#   tests/harness/server_kept.sh --source-dir SOURCE_DIR --prefix PREFIX --work WORK_DIR
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/options.sh"
test_options source-dir prefix work -- "$@"
wine="$source_dir/scripts/wine.sh"
mkdir -p "$work"
CHECK_LOG="$work/last.log"
. "$source_dir/tests/common/checks.sh"

# Longer than the server Wine starts by itself stays after its last program
# (about four seconds here).
kPastRetirementSeconds=8
kWaitProbeSeconds=2
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
# `wineserver -w` waits for the prefix's server to end, and returns at once
# where none runs: its exit status, 124 where it still waited.
waited() {
  local code=0
  WINEPREFIX=$prefix timeout "$kWaitProbeSeconds" "$wineserver" -w || code=$?
  echo "wineserver -w: exit status $code (124: still waiting, so the server runs)"
  return "$code"
}
server_up() { local code=0; waited || code=$?; [ "$code" -eq 124 ]; }
server_gone() { waited; }
outlives_a_run() { "$wine" run "$prefix" cmd /c exit 0 && sleep "$kPastRetirementSeconds" && server_up; }

echo "[the prefix's wineserver]"
trap '"$wine" down "$prefix" >/dev/null' EXIT
setup "a fresh prefix" "$wine" up "$prefix"
check "set up with the prefix, it outlives a program run in it" outlives_a_run
setup "the prefix ended" "$wine" down "$prefix"
check "down ends it" server_gone
check "started anew by a run after that, it outlives the run too" outlives_a_run
checks_done
