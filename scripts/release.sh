#!/usr/bin/env bash
# Builds Tolvane and writes the folder a maintainer publishes as a release:
#   release.sh [--cert CERT.pem --key KEY.pem [--pass-file FILE] [--timestamp URL]] [--output DIR] [--no-build]
#   release.sh --help
#
# --cert, --key  sign with this code-signing certificate (PEM, its chain
#                after it) and key: the exe and the custom actions' DLL
#                before they are packaged, then each package
# --pass-file    the encrypted key's password, in a file; without it, the
#                password is asked for once (or read once from standard
#                input), never once per file
# --timestamp    an RFC 3161 time-stamp authority for every signature, so
#                that they stay valid after the certificate expires
# --output       the folder to write the release folder in; build/release
#                by default
# --no-build     take what the build tree holds (scripts/build.sh built it)
#
# The release folder is named Tolvane-<version>-<content id>-unsigned, or
# -signed: the exe's four-part version, and the first 8 hex digits of the
# SHA-256 of the unsigned product package, which changes with any content.
# Signing changes every package's content and so its codes: the name says
# which of the two a folder is. It holds:
#   tolvane.exe                          the product
#   Tolvane-<version>.msi                the package (the task chosen by TASK)
#   Tolvane-<version>-<kind>.msi         for each kind of task, a package
#                                        that chooses it itself (for Group
#                                        Policy): machine, administrators
#   hand-made-<kind>-task.xml            the hand-made task's definitions,
#                                        for %ProgramFiles%\Tolvane by hand
#   README.txt                           what a Windows user reads first,
#                                        naming the signer and its
#                                        thumbprint, or "unsigned"
#   packages.html                        this folder's packages as their
#                                        tables say them: codes, versions,
#                                        command lines, detection
#   rolling-out.html, verifying-a-build.html, what-a-run-reports.html
#                                        the guides, from docs/
#   SHA256SUMS                           every file's hash; the unsigned
#                                        bytes' hashes and the toolchain as
#                                        comments
# Unsigned, the files are the very bytes the tests check; signed, the
# unsigned bytes' hashes say what the same sources give.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

. "$root/scripts/lib.sh"
answer_help "$@"
. "$root/scripts/task_kinds.sh"

cert="" key="" pass_file="" timestamp="" output="$root/build/release" build=yes
while [ $# -gt 0 ]; do
  case "$1" in
    --cert) [ $# -ge 2 ] || usage; cert=$(realpath -m "$2"); shift 2 ;;
    --key) [ $# -ge 2 ] || usage; key=$(realpath -m "$2"); shift 2 ;;
    --pass-file) [ $# -ge 2 ] || usage; pass_file=$(realpath -m "$2"); shift 2 ;;
    --timestamp) [ $# -ge 2 ] || usage; timestamp=$2; shift 2 ;;
    --output) [ $# -ge 2 ] || usage; output=$(realpath -m "$2"); shift 2 ;;
    --no-build) build=no; shift ;;
    *) usage ;;
  esac
done
if { [ -n "$cert" ] && [ -z "$key" ]; } || { [ -z "$cert" ] && [ -n "$key" ]; } ||
   { [ -n "$pass_file$timestamp" ] && [ -z "$key" ]; }; then
  usage
fi

if [ "$build" = yes ]; then
  bash "$root/scripts/build.sh"
fi
exe="$root/build/i686/tolvane.exe"
actions="$root/build/i686/tolvane_setting.dll"
icon="$root/build/i686/generated/tolvane.ico"
for file in "$exe" "$actions" "$icon"; do
  [ -r "$file" ] || fail "cannot read $file (bash scripts/build.sh builds it)"
done
command -v cmark-gfm >/dev/null || fail "cmark-gfm is missing (bash scripts/setup.sh installs it)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C

# The password, read once for every signature.
sign() {  # IN OUT
  bash "$root/scripts/sign.sh" --cert "$cert" --key "$key" ${pass_file:+--pass-file "$pass_file"} \
    ${timestamp:+--timestamp "$timestamp"} "$1" "$2" >/dev/null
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
  bash "$root/scripts/package.sh" --exe "$1" --actions "$2" --icon "$icon" --output "$3" --work "$work/stage" "${@:4}" >/dev/null
}
# The packages that choose their task, around the given exe and DLL.
task_packages() {  # EXE ACTIONS FOLDER
  local kind
  for kind in "${task_kinds[@]}"; do
    package "$1" "$2" "$3/Tolvane-$version-$kind.msi" --task "$kind"
  done
}

echo "release: packaging"
mkdir -p "$work/unsigned"
cp "$exe" "$actions" "$work/unsigned/"
# The product's package first; the version is read back from its tables:
# the exe's own four parts from the File table, beside the package's three.
package "$exe" "$actions" "$work/unsigned/product.msi"
version=$(bash "$root/scripts/package_tables.sh" exe-version "$work/unsigned/product.msi")
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "the package's File table gives tolvane.exe no four-part version"
[ -n "$(bash "$root/scripts/package_tables.sh" property "$work/unsigned/product.msi" ProductVersion)" ] ||
  fail "the package has no ProductVersion"
mv "$work/unsigned/product.msi" "$work/unsigned/Tolvane-$version.msi"
task_packages "$exe" "$actions" "$work/unsigned"
content_id=$(sha256sum "$work/unsigned/Tolvane-$version.msi" | cut -c1-8)
folder="$output/Tolvane-$version-$content_id-$([ -n "$cert" ] && echo signed || echo unsigned)"
rm -rf "$folder"
mkdir -p "$folder"

if [ -n "$cert" ]; then
  echo "release: signing${timestamp:+, time-stamped by $timestamp}"
  mkdir -p "$work/signed"
  sign "$exe" "$work/signed/tolvane.exe"
  sign "$actions" "$work/signed/tolvane_setting.dll"
  package "$work/signed/tolvane.exe" "$work/signed/tolvane_setting.dll" "$work/signed/Tolvane-$version.msi"
  task_packages "$work/signed/tolvane.exe" "$work/signed/tolvane_setting.dll" "$work/signed"
  for msi in "$work/signed"/*.msi; do
    sign "$msi" "$folder/$(basename "$msi")"
  done
  cp "$work/signed/tolvane.exe" "$folder/"
  # The signer as the signed files themselves name it: the exe's, which every
  # package must share, each time-stamped where a time stamp was asked for.
  bash "$root/scripts/signature_facts.sh" "$folder/tolvane.exe" >"$work/signer" ||
    fail "cannot read the signer of the signed tolvane.exe"
  for msi in "$folder"/*.msi; do
    bash "$root/scripts/signature_facts.sh" "$msi" >"$work/package-signer" ||
      fail "cannot read the signer of $(basename "$msi")"
    [ "$(grep '^thumbprint=' "$work/package-signer")" = "$(grep '^thumbprint=' "$work/signer")" ] ||
      fail "$(basename "$msi") is not signed by the exe's signer"
    [ -z "$timestamp" ] || ! grep -qx 'time_stamped_by=' "$work/package-signer" ||
      fail "$(basename "$msi") carries no time stamp"
  done
  [ -z "$timestamp" ] || ! grep -qx 'time_stamped_by=' "$work/signer" || fail "tolvane.exe carries no time stamp"
else
  cp "$work/unsigned"/*.msi "$work/unsigned/tolvane.exe" "$folder/"
  : >"$work/signer"
fi
declare -A signer=()
while IFS= read -r fact; do
  signer[${fact%%=*}]=${fact#*=}
done <"$work/signer"
# How README.txt's first line and the packages page name the folder.
if [ -n "${signer[thumbprint]:-}" ]; then
  signed_by="signed by ${signer[subject]}"
else
  signed_by="unsigned"
fi
echo "signed_by=$signed_by" >>"$work/signer"

# The hand-made task's definitions.
for kind in "${task_kinds[@]}"; do
  bash "$root/scripts/task_definition.sh" --hand-made "$kind" "$folder/hand-made-$kind-task.xml"
done

# README.txt's lines on the signer: its certificate pinned by its hashes, and
# how Windows shows them; or that nothing is signed.
if [ -n "${signer[thumbprint]:-}" ]; then
  if [ -n "${signer[time_stamped_by]}" ]; then
    time_stamp="time-stamped by ${signer[time_stamped_by]}"
  else
    time_stamp="not time-stamped: valid only until the certificate expires"
  fi
  cat >"$work/readme-signer" <<LINES
One signer for the exe and the packages. Anyone can name any subject: compare
its SHA-1 thumbprint (Windows' Thumbprint) and SHA-256 (packages.html says how):
  ${signer[thumbprint]}
  ${signer[sha256]}
Issued by ${signer[issuer]}; valid ${signer[valid_from]%% *} to ${signer[valid_to]%% *} (UTC);
$time_stamp. In PowerShell, in this folder:
  (Get-AuthenticodeSignature -LiteralPath .\tolvane.exe).SignerCertificate.Thumbprint
LINES
else
  cat >"$work/readme-signer" <<LINES
No file here is signed: Windows names no publisher, and Get-AuthenticodeSignature
says NotSigned. SHA256SUMS gives each file's hash (packages.html, "The signer").
LINES
fi
# UTF-8 with its mark and CRLF lines, as Notepad reads the Korean line.
printf '\xef\xbb\xbf' >"$folder/README.txt"
sed -e "s/@VERSION@/$version/g" -e "s|@SIGNED_BY@|$(literal "$signed_by")|g" \
    -e "s|@FOLDER@|$(literal "$(basename "$folder")")|g" -e "/^@SIGNER@\$/{r $work/readme-signer" -e 'd}' \
    "$root/package/release-readme.txt" | sed 's/$/\r/' >>"$folder/README.txt"

# The guides, and the page of this folder's own packages.
bash "$root/scripts/release_pages.sh" "$folder" "$version" "$work/signer"

# The toolchain, as the package manager names it.
installed() { dpkg-query -W -f='${Package} ${Version}' "$1" 2>/dev/null || echo "$1 (not installed)"; }
compiler=$(readlink -f "$(command -v i686-w64-mingw32-g++)")
{
  (cd "$folder" && sha256sum -- *)
  echo "# The unsigned bytes, which the same sources and toolchain give again:"
  (cd "$work/unsigned" && sha256sum -- *) | sed 's/^/# unsigned: /'
  echo "# Built on Debian $(cat /etc/debian_version) with:"
  for name in "g++-mingw-w64-i686-${compiler##*-}" g++-mingw-w64-i686 mingw-w64-i686-dev mingw-w64-common \
              binutils-mingw-w64-i686 g++ wixl libgcab-1.0-0 osslsigncode cmark-gfm; do
    echo "# toolchain: $(installed "$name")"
  done
  echo "# toolchain: $(basename "$compiler") (the compiler's variant: ${compiler##*-})"
} >"$work/SHA256SUMS"
mv "$work/SHA256SUMS" "$folder/SHA256SUMS"
echo "release: ${folder#"$root"/}"
