#!/usr/bin/env bash
# Installs what is missing, builds both targets and runs the whole test
# suite under wine64 in a throwaway prefix. Ends with ctest's summary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
cd "$root"
ctest --preset x86_64
