#!/usr/bin/env bash
# Installs what is missing, builds both targets and runs the whole test
# suite: both behaviour lanes (the x86_64 build, and the shipped 32-bit exe
# with its i686 test builds), each in a throwaway Wine prefix, and the exe
# checks. Ends with ctest's summary.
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
ctest --preset x86_64 -j "$jobs"
