#!/usr/bin/env bash
# Builds both targets from the same sources: build/i686 holds the product
# (the 32-bit tolvane.exe), build/x86_64 the twin that runs under wine64,
# with the tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
cmake --preset i686 >/dev/null
cmake --build --preset i686
cmake --preset x86_64 >/dev/null
cmake --build --preset x86_64
