#!/usr/bin/env bash
# Installs what is missing, builds both targets and runs the whole test
# suite: both behaviour lanes (the x86_64 build, and the shipped 32-bit exe
# with its i686 test builds), each in a throwaway Wine prefix, and the exe
# checks. Ends with ctest's summary, and names any test that passed only
# at its second attempt.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
cd "$root"
# Found once and said up front, for every test of the run; where it cannot
# run at all, the i686 lane's tests fail with the reason.
if means=$(bash scripts/x86.sh how 2>&1); then
  export TOLVANE_X86_MEANS=$means
  echo "32-bit code runs here: $means"
else
  echo "32-bit code cannot run here: $means"
fi
# Half the cores, two at least and four at most, side by side: the package's
# and the pilot's runs under Wine mostly wait. The behaviour groups still
# run alone.
jobs=$(($(nproc) / 2))
[ "$jobs" -ge 2 ] || jobs=2
[ "$jobs" -le 4 ] || jobs=4
# A test that fails runs once more, and its first attempt's output stays in
# the log. Under Wine a process now and then dies as it starts, before any
# code of ours runs (about once in a few thousand starts: a checker or the
# harness ending without its first line). A fault that always shows fails
# both attempts; what passed only at its second attempt, which may be a
# fault that comes and goes, is named at the end.
log="$root/build/ctest-output.txt"
status=0
ctest --preset x86_64 -j "$jobs" --repeat until-pass:2 | tee "$log" || status=$?
# A result line: "[n/N ]Test #k: NAME ...... Passed|***Failed ...".
results() { sed -n "s/^ *\([0-9]*\/[0-9]* \)\{0,1\}Test *#[0-9]*: \([^ ]*\) .*$1.*/\2/p" "$log" | sort -u; }  # WORD
flaky=$(comm -12 <(results '\*\*\*Failed') <(results ' Passed'))
if [ -n "$flaky" ]; then
  echo "Passed only at the second attempt (the first attempt's output is above):"
  sed 's/^/  /' <<<"$flaky"
fi
exit "$status"
