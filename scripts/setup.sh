#!/usr/bin/env bash
# Installs the Debian packages that building and testing Tolvane need.
# Does nothing when they are all present.
#   setup.sh            build and test: CMake, Ninja, MinGW-w64 (both targets), wine64
#   setup.sh --extras   also Xvfb (with xdpyinfo), a Korean font and ImageMagick, for the screenshot
set -euo pipefail

packages=(cmake ninja-build g++ g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine64)
if [ "${1:-}" = "--extras" ]; then
  packages+=(xvfb xauth x11-utils fonts-nanum imagemagick)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
