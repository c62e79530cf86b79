#!/usr/bin/env bash
# Builds, then measures Tolvane beside its yardstick (the same job straight on
# Win32) and `reg add`, in a private Wine prefix, and prints the table.
#   bench/run.sh [runs]
# Times are of the x86_64 build: the 32-bit product may need emulation here
# (scripts/x86.sh), which would time qemu, not Tolvane. The sizes are the
# product's: the exe and the package's custom actions.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh" >/dev/null
prefix="$root/build/bench-prefix"
wine="$root/scripts/wine.sh"
trap '"$wine" down "$prefix" >/dev/null' EXIT
"$wine" up "$prefix" >/dev/null
"$wine" run "$prefix" "$root/build/x86_64/bench/tolvane_bench.exe" \
  "$root/build/x86_64/tolvane.exe" "$root/build/i686/tolvane.exe" "$root/build/i686/tolvane_setting.dll" \
  "$root/build/x86_64/bench/tolvane_plain_win32.exe" "${1:-7}"
