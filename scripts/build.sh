#!/usr/bin/env bash
# Builds both targets from the same sources: build/i686 holds the product
# (the 32-bit tolvane.exe, the package's custom actions) and its lane's test
# builds, build/x86_64 the x86_64 build of the same sources with the harness
# and the other tests. Says what it does; on a failed build, shows the
# build's errors (the whole output is in build/build.log).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
mkdir -p build
log=build/build.log
: >"$log"
for preset in i686 x86_64; do
  echo "building: $preset (build/$preset)"
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset"; } >>"$log" 2>&1; then
    echo "build.sh: the $preset build failed:" >&2
    grep -E -A3 'error|Error|FAILED' "$log" | head -n 60 >&2 || tail -n 40 "$log" >&2
    echo "build.sh: the whole output is in $log" >&2
    exit 1
  fi
done
