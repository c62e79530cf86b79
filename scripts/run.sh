#!/usr/bin/env bash
# The main job: build, then run Tolvane once in a private Wine prefix that
# holds the storage driver's key, and show the value before and after and
# the exit code.
#
# It runs the 32-bit product, natively where this machine can run 32-bit
# code and under emulation where it cannot (scripts/x86.sh decides by
# trying). Only where neither works does the x86_64 build of the same
# sources run instead, and it says so.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"

prefix="$root/build/run-prefix"
wine=("$root/scripts/wine.sh")
# The driver's key and value, as the product's own header states them.
driver_header="$root/res/driver_port.h"
constant() { sed -n "s/^constexpr .* $1\(\[\]\)\{0,1\} = L\{0,1\}\"\{0,1\}\([^\";]*\)\"\{0,1\};\$/\2/p" "$driver_header"; }  # NAME
path=$(constant kDriverKeyPath) pattern=$(constant kValueNamePattern) port=$(constant kPortIndex)
[ -n "$path" ] && [ -n "$pattern" ] && [ -n "$port" ] || { echo "run.sh: cannot read the driver's key from $driver_header" >&2; exit 1; }
key="HKLM\\${path//\\\\/\\}"
value=${pattern/\%d/$port}

exe="$root/build/i686/tolvane.exe"
if means=$(bash "$root/scripts/x86.sh" how); then
  wine=("$root/scripts/x86.sh" exec "$root/scripts/wine.sh")
  echo "32-bit code runs here: $means"
else
  exe="$root/build/x86_64/tolvane.exe"
  echo "so the x86_64 build of the same sources runs instead"
fi

trap '"${wine[@]}" down "$prefix" >/dev/null' EXIT
"${wine[@]}" up "$prefix" >/dev/null
# A machine with the driver installed and its per-port setting on (1).
"${wine[@]}" run "$prefix" reg add "$key" /v "$value" /t REG_DWORD /d 1 /f >/dev/null 2>&1

echo "running: ${exe#"$root"/}"
show_value() { "${wine[@]}" run "$prefix" reg query "$key" /v "$value" 2>/dev/null | tr -d '\r' | grep "$value" || echo "    (no value)"; }
echo "before:"; show_value
set +e
"${wine[@]}" run "$prefix" "$exe"
code=$?
set -e
echo "exit code: $code"
echo "after:"; show_value
