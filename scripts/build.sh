#!/usr/bin/env bash
# Builds both targets from the same sources: build/i686 holds the product
# (the 32-bit tolvane.exe) and its lane's test builds, build/x86_64 the
# x86_64 build of the same sources with the harness and the other tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
cmake --preset i686 >/dev/null
cmake --build --preset i686
cmake --preset x86_64 >/dev/null
cmake --build --preset x86_64
