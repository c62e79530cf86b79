#!/usr/bin/env bash
# Signs a built tolvane.exe (or the package, or its custom actions' DLL) with
# an Authenticode SHA-256 signature.
#   sign.sh --cert CERT.pem --key KEY.pem [--pass-file FILE] [--time UNIX_SECONDS] [--timestamp URL] IN OUT
#   sign.sh --help
#
# --cert       the code-signing certificate (PEM), followed by its chain if any
# --key        its private key (PEM); an encrypted key asks for its password,
#              unless --pass-file names a file that holds it
# --time       the signing time to record, for a signature that can be made
#              again byte for byte; without it, now
# --timestamp  an RFC 3161 time-stamp authority, so that the signature stays
#              valid after the certificate expires (needs the network)
# IN stays as it is. Removing the signature from a signed exe or DLL gives
# IN back; a package keeps a mark of it (the same size, other bytes). OUT's
# folder is made if it does not exist.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"
answer_help "$@"

cert="" key="" pass_file="" time="" timestamp=""
files=()
while [ $# -gt 0 ]; do
  case "$1" in
    --cert) [ $# -ge 2 ] || usage; cert=$2; shift 2 ;;
    --key) [ $# -ge 2 ] || usage; key=$2; shift 2 ;;
    --pass-file) [ $# -ge 2 ] || usage; pass_file=$2; shift 2 ;;
    --time) [ $# -ge 2 ] || usage; time=$2; shift 2 ;;
    --timestamp) [ $# -ge 2 ] || usage; timestamp=$2; shift 2 ;;
    --*) usage ;;
    *) files+=("$1"); shift ;;
  esac
done
[ -n "$cert" ] && [ -n "$key" ] && [ ${#files[@]} -eq 2 ] || usage
in=${files[0]} out=${files[1]}
[[ -z "$time" || "$time" =~ ^[0-9]+$ ]] || refuse "--time takes whole seconds since 1970"
for file in "$cert" "$key" "$in" ${pass_file:+"$pass_file"}; do
  [ -r "$file" ] || refuse "cannot read $file"
done
[ "$(realpath -m "$in")" != "$(realpath -m "$out")" ] || refuse "OUT must not be IN"
command -v osslsigncode >/dev/null || refuse "osslsigncode is missing (bash scripts/setup.sh installs it)"

options=(-certs "$cert" -key "$key" -h sha256 -n Tolvane)
if [ -n "$pass_file" ]; then
  options+=(-readpass "$pass_file")
elif grep -q ENCRYPTED "$key"; then
  options+=(-askpass)
fi
[ -z "$time" ] || options+=(-time "$time")
[ -z "$timestamp" ] || options+=(-ts "$timestamp")

# Written beside OUT first, so that a failed signing leaves no OUT.
mkdir -p "$(dirname "$out")"
partial="$out.partial"
rm -f "$partial"
trap 'rm -f "$partial"' EXIT
osslsigncode sign "${options[@]}" -in "$in" -out "$partial" >/dev/null
mv -f "$partial" "$out"
echo "signed: $out"
