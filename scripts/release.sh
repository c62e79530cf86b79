#!/usr/bin/env bash
# Builds Tolvane and writes the folder a maintainer publishes as a release:
#   release.sh [--cert CERT.pem --key KEY.pem [--pass-file FILE]] [--output DIR] [--no-build]
#   release.sh --help
#
# --cert, --key  sign with this code-signing certificate (PEM, its chain
#                after it) and key: the exe and the custom actions' DLL
#                before they are packaged, then each package
# --pass-file    the encrypted key's password, in a file; without it, the
#                password is asked for once (or read once from standard
#                input), never once per file
# --output       the folder to write the release folder in; build/release
#                by default
# --no-build     take what the build tree holds (scripts/build.sh built it)
#
# The release folder is named Tolvane-<version>-<content id>: the exe's
# four-part version, and the first 8 hex digits of the SHA-256 of the
# unsigned product package, which changes with any content. It holds:
#   tolvane.exe                          the product
#   Tolvane-<version>.msi                the package (the task chosen by TASK)
#   Tolvane-<version>-machine.msi        the packages that choose their task
#   Tolvane-<version>-administrators.msi   themselves (for Group Policy)
#   hand-made-machine-task.xml           the hand-made task's definitions,
#   hand-made-administrators-task.xml      for %ProgramFiles%\Tolvane by hand
#   README.txt                           what a Windows user reads first
#   SHA256SUMS                           every file's hash; the unsigned
#                                        bytes' hashes and the toolchain as
#                                        comments
# Unsigned, the files are the very bytes the tests check; signed, the
# unsigned bytes' hashes say what the same sources give.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage_line="usage: release.sh [--cert CERT.pem --key KEY.pem [--pass-file FILE]] [--output DIR] [--no-build]"
usage() { echo "$usage_line" >&2; exit 2; }
if [ "${1:-}" = --help ]; then
  echo "$usage_line"
  sed -n '/^# --cert, --key/,/^# unsigned bytes. hashes say/s/^# \{0,1\}//p' "$0"
  exit 0
fi
fail() { echo "release.sh: $*" >&2; exit 1; }
. "$root/scripts/task_kinds.sh"

cert="" key="" pass_file="" output="$root/build/release" build=yes
while [ $# -gt 0 ]; do
  case "$1" in
    --cert) [ $# -ge 2 ] || usage; cert=$(realpath -m "$2"); shift 2 ;;
    --key) [ $# -ge 2 ] || usage; key=$(realpath -m "$2"); shift 2 ;;
    --pass-file) [ $# -ge 2 ] || usage; pass_file=$(realpath -m "$2"); shift 2 ;;
    --output) [ $# -ge 2 ] || usage; output=$(realpath -m "$2"); shift 2 ;;
    --no-build) build=no; shift ;;
    *) usage ;;
  esac
done
if { [ -n "$cert" ] && [ -z "$key" ]; } || { [ -z "$cert" ] && [ -n "$key" ]; } || { [ -n "$pass_file" ] && [ -z "$key" ]; }; then
  usage
fi

if [ "$build" = yes ]; then
  bash "$root/scripts/build.sh"
fi
exe="$root/build/i686/tolvane.exe"
actions="$root/build/i686/tolvane_setting.dll"
for file in "$exe" "$actions"; do
  [ -r "$file" ] || fail "cannot read $file (bash scripts/build.sh builds it)"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C

# The password, read once for every signature.
sign() {  # IN OUT
  bash "$root/scripts/sign.sh" --cert "$cert" --key "$key" ${pass_file:+--pass-file "$pass_file"} "$1" "$2" >/dev/null
}
if [ -n "$key" ] && [ -z "$pass_file" ] && grep -q ENCRYPTED "$key"; then
  pass_file="$work/password"
  (umask 077 && : >"$pass_file")
  if [ -t 0 ]; then
    read -rsp "Password for $key: " password
    echo
  else
    IFS= read -r password || true
  fi
  printf '%s' "$password" >"$pass_file"
  unset password
fi

package() {  # EXE ACTIONS OUTPUT [--task KIND]
  bash "$root/scripts/package.sh" --exe "$1" --actions "$2" --output "$3" --work "$work/stage" "${@:4}" >/dev/null
}
# The packages that choose their task, around the given exe and DLL.
task_packages() {  # EXE ACTIONS FOLDER
  package "$1" "$2" "$3/Tolvane-$version-machine.msi" --task machine
  package "$1" "$2" "$3/Tolvane-$version-administrators.msi" --task administrators
}

echo "release: packaging"
mkdir -p "$work/unsigned"
cp "$exe" "$actions" "$work/unsigned/"
# The product's package first: package.sh says the exe's version as it builds it.
version=$(bash "$root/scripts/package.sh" --exe "$exe" --actions "$actions" --output "$work/unsigned/product.msi" --work "$work/stage" |
          sed -n 's/^version: .* of the exe.s \([0-9.]*\))$/\1/p')
[ -n "$version" ] || fail "cannot read the exe's version"
mv "$work/unsigned/product.msi" "$work/unsigned/Tolvane-$version.msi"
task_packages "$exe" "$actions" "$work/unsigned"
content_id=$(sha256sum "$work/unsigned/Tolvane-$version.msi" | cut -c1-8)
folder="$output/Tolvane-$version-$content_id"
rm -rf "$folder"
mkdir -p "$folder"

if [ -n "$cert" ]; then
  echo "release: signing"
  mkdir -p "$work/signed"
  sign "$exe" "$work/signed/tolvane.exe"
  sign "$actions" "$work/signed/tolvane_setting.dll"
  package "$work/signed/tolvane.exe" "$work/signed/tolvane_setting.dll" "$work/signed/Tolvane-$version.msi"
  task_packages "$work/signed/tolvane.exe" "$work/signed/tolvane_setting.dll" "$work/signed"
  for msi in "$work/signed"/*.msi; do
    sign "$msi" "$folder/$(basename "$msi")"
  done
  cp "$work/signed/tolvane.exe" "$folder/"
else
  cp "$work/unsigned"/*.msi "$work/unsigned/tolvane.exe" "$folder/"
fi

# The hand-made task's definitions: a folder of its own, which the package
# neither replaces nor removes, named the same on 64-bit and 32-bit Windows.
for kind in machine administrators; do
  bash "$root/scripts/task_definition.sh" "$kind" ProgramFiles "Tolvane by hand" "Tolvane by hand" \
    "$folder/hand-made-$kind-task.xml"
done

# UTF-8 with its mark and CRLF lines, as Notepad reads the Korean line.
printf '\xef\xbb\xbf' >"$folder/README.txt"
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' "$root/package/release-readme.txt" >>"$folder/README.txt"

# The toolchain, as the package manager names it.
installed() { dpkg-query -W -f='${Package} ${Version}' "$1" 2>/dev/null || echo "$1 (not installed)"; }
compiler=$(readlink -f "$(command -v i686-w64-mingw32-g++)")
{
  (cd "$folder" && sha256sum -- *)
  echo "# The unsigned bytes, which the same sources and toolchain give again:"
  (cd "$work/unsigned" && sha256sum -- *) | sed 's/^/# unsigned: /'
  echo "# Built on Debian $(cat /etc/debian_version) with:"
  for name in "g++-mingw-w64-i686-${compiler##*-}" g++-mingw-w64-i686 mingw-w64-i686-dev mingw-w64-common \
              binutils-mingw-w64-i686 g++ wixl libgcab-1.0-0 osslsigncode; do
    echo "# toolchain: $(installed "$name")"
  done
  echo "# toolchain: $(basename "$compiler") (the compiler's variant: ${compiler##*-})"
} >"$work/SHA256SUMS"
mv "$work/SHA256SUMS" "$folder/SHA256SUMS"
echo "release: ${folder#"$root"/}"
