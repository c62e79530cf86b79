#!/usr/bin/env bash
# Runs the record's fuzz target for a fixed number of inputs from a fixed
# seed, starting from the seed texts (one a line, written as UTF-16 as the
# registry keeps them): no input may crash it, and every text it accepts
# must format back to itself (the target traps otherwise).
#   tests/record_format/record_fuzz.sh --fuzzer FUZZER --seeds SEEDS --work WORK_DIR
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/options.sh"
test_options fuzzer seeds work -- "$@"
runs=200000
seed=1
rm -rf "$work"
mkdir -p "$work/corpus"
n=0
while IFS= read -r text; do
  n=$((n + 1))
  printf '%s' "$text" | iconv -t UTF-16LE >"$work/corpus/seed-$n"
done <"$seeds"
[ "$n" -gt 0 ] || { echo "no seeds in $seeds"; exit 1; }
"$fuzzer" -seed="$seed" -runs="$runs" -max_len=512 -artifact_prefix="$work/" "$work/corpus" >"$work/fuzz.log" 2>&1 || { cat "$work/fuzz.log"; exit 1; }
grep -E "^Done $runs runs" "$work/fuzz.log"
