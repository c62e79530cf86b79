#!/usr/bin/env bash
# The main job: build, then run Tolvane once in a private Wine prefix that
# holds the storage driver's key, and show the value before and after and
# the exit code.
#
# The 32-bit product runs where this machine's Wine can run 32-bit code;
# elsewhere the x86_64 build of the same sources runs instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh" >/dev/null

prefix="$root/build/run-prefix"
wine="$root/scripts/wine.sh"
key='HKLM\SYSTEM\CurrentControlSet\services\iaStorA\Parameters\Device'
value=Controller0Phy1ANEnable

exe="$root/build/x86_64/tolvane.exe"
if [ -x /usr/lib/wine/wine ] || command -v wine32 >/dev/null 2>&1; then
  exe="$root/build/i686/tolvane.exe"
fi

"$wine" up "$prefix" >/dev/null
# A machine with the driver installed and auto-negotiation on port 1.
"$wine" run "$prefix" reg add "$key" /v "$value" /t REG_DWORD /d 1 /f >/dev/null 2>&1

echo "running: ${exe#"$root"/}"
show_value() { "$wine" run "$prefix" reg query "$key" /v "$value" 2>/dev/null | tr -d '\r' | grep "$value" || echo "    (no value)"; }
echo "before:"; show_value
set +e
"$wine" run "$prefix" "$exe"
code=$?
set -e
echo "exit code: $code"
echo "after:"; show_value
"$wine" down "$prefix" >/dev/null
