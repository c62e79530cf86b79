#!/usr/bin/env bash
# Captures the warning box of a refused write as a PNG, drawn by the real
# program under Xvfb with a Korean font.   scripts/screenshot.sh [OUTPUT.png]
# The test suite does not depend on this.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
output=${1:-$root/docs/warning-box.png}
bash "$root/scripts/setup.sh" --extras
bash "$root/scripts/build.sh" >/dev/null

display=:97
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

prefix="$root/build/screenshot-prefix"
# The shipped 32-bit exe draws it, run as scripts/x86.sh finds it can.
wine=("$root/scripts/x86.sh" exec "$root/scripts/wine.sh")
"${wine[@]}" up-x11 "$prefix" >/dev/null
# No window manager runs under Xvfb: Wine draws the frames and captions.
for setting in Managed Decorated; do
  "${wine[@]}" run "$prefix" reg add 'HKCU\Software\Wine\X11 Driver' /v "$setting" /d N /f >/dev/null 2>&1
done
# Wine's own dialog fonts have no Hangul: draw them with a Korean font.
for face in "Tahoma" "MS Shell Dlg" "MS Shell Dlg 2" "Segoe UI"; do
  "${wine[@]}" run "$prefix" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d NanumGothic /f >/dev/null 2>&1
done

log=$(mktemp)
tests="$root/build/x86_64/tests"
"${wine[@]}" run "$prefix" "$tests/tolvane_harness.exe" hold-box "$root/build/i686" >"$log" 2>&1 &
harness=$!
box=""
for _ in $(seq 200); do
  box=$(grep -a '^BOX ' "$log" | tr -d '\r' || true)
  [ -n "$box" ] && break
  sleep 0.1
done
if [ -z "$box" ]; then
  cat "$log" >&2
  echo "no box appeared" >&2
  exit 1
fi
sleep 1  # let it finish drawing
read -r _ x y w h <<<"$box"
mkdir -p "$(dirname "$output")"
import -display "$display" -window root -crop "${w}x${h}+${x}+${y}" +repage "$output"
wait "$harness" || true
"${wine[@]}" down "$prefix" >/dev/null
echo "saved $output (${w}x${h})"
