#!/usr/bin/env bash
# Signs each lane's exe with a throwaway certificate, through scripts/sign.sh,
# and checks what a release relies on. Leaves the signed copies for the
# tests that check their shape and run them.
#   tests/signing/sign_and_verify.sh --source-dir SOURCE_DIR --work WORK_DIR -- LANE=EXE...
# Writes WORK_DIR/LANE/tolvane.exe for each LANE=EXE.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/options.sh"
test_options source-dir work -- "$@"
source_dir=$(cd "$source_dir" && pwd)
set -- "${test_operands[@]}"
sign="$source_dir/scripts/sign.sh"
rm -rf "$work"
mkdir -p "$work"

# Self-signed code-signing certificates, valid for today only: the signer's,
# and another one that signs nothing but a comparison.
make_certificate() {  # NAME
  openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Tolvane test $1" \
    -addext extendedKeyUsage=codeSigning -addext keyUsage=digitalSignature \
    -keyout "$work/$1-key.pem" -out "$work/$1-cert.pem" 2>/dev/null
}
make_certificate signer
make_certificate other
# One signing time for every signature, inside the certificate's validity.
signing_time=$(date +%s)

CHECK_LOG="$work/last.log"
. "$source_dir/tests/common/checks.sh"
verify() { osslsigncode verify -CAfile "$work/signer-cert.pem" -in "$1"; }
fails_verification() { ! verify "$1"; }
signed_as_designed() {  # SHA-256, the product's name as the program name
  local report
  report=$(verify "$1") || return 1
  grep -q "Message digest algorithm  : SHA256" <<<"$report" && grep -q "Text description: $kProductName" <<<"$report"
}
removal_gives_back() {  # SIGNED UNSIGNED
  osslsigncode remove-signature -in "$1" -out "$1.removed" && cmp "$1.removed" "$2"
}
# A byte of the code changed after signing.
tampered_copy() {  # SIGNED COPY
  cp "$1" "$2"
  printf '\xcc' | dd of="$2" bs=1 seek=$((0x400 + 16)) conv=notrunc status=none
}
# The Authenticode digest covers the program, not the signature: a build
# signed by anyone has the digest of the deployed file.
digest() {  # SIGNED CERT
  osslsigncode verify -CAfile "$2" -in "$1" | grep "Calculated message digest"
}
same_digest_by_another_signer() {  # UNSIGNED SIGNED
  local theirs ours
  bash "$sign" --cert "$work/other-cert.pem" --key "$work/other-key.pem" "$1" "$2.other" >/dev/null &&
    theirs=$(digest "$2.other" "$work/other-cert.pem") && ours=$(digest "$2" "$work/signer-cert.pem") &&
    echo "$ours" && [ "$theirs" = "$ours" ]
}
same_bytes_again() {  # UNSIGNED SIGNED
  sign_with_time "$1" "$2.again" && cmp "$2" "$2.again"
}
sign_with_time() { bash "$sign" --cert "$work/signer-cert.pem" --key "$work/signer-key.pem" --time "$signing_time" "$@"; }

for lane_exe in "$@"; do
  lane=${lane_exe%%=*}
  exe=${lane_exe#*=}
  out="$work/$lane"
  mkdir -p "$out"
  echo "[$lane] $exe"
  check "signed" sign_with_time "$exe" "$out/tolvane.exe"
  check "verifies against the certificate: SHA-256, program name $kProductName" signed_as_designed "$out/tolvane.exe"
  check "the signature removed gives back the unsigned bytes" removal_gives_back "$out/tolvane.exe" "$exe"
  check "signed again with the same time: the same bytes" same_bytes_again "$exe" "$out/tolvane.exe"
  check "signed by another certificate: the same Authenticode digest" same_digest_by_another_signer "$exe" "$out/tolvane.exe"
  tampered_copy "$out/tolvane.exe" "$out/tampered.exe"
  check "a changed byte fails verification" fails_verification "$out/tampered.exe"
done

usage_errors() {
  ! bash "$sign" --cert "$work/signer-cert.pem" "$exe" "$work/x.exe" &&
  ! bash "$sign" --cert "$work/signer-cert.pem" --key "$work/signer-key.pem" --time soon "$exe" "$work/x.exe" &&
  ! bash "$sign" --cert "$work/signer-cert.pem" --key "$work/signer-key.pem" "$exe" "$exe" &&
  [ ! -e "$work/x.exe" ]
}
# An option given last with no value: the usage line, not bash's own error.
usage_for_missing_values() {
  local option output
  for option in --cert --key --pass-file --time --timestamp; do
    if output=$(bash "$sign" "$exe" "$work/x.exe" "$option" 2>&1); then
      echo "$option with no value: accepted"
      return 1
    fi
    grep -qx "usage: sign.sh .*" <<<"$output" || { echo "$option with no value: $output"; return 1; }
  done
}
echo "[sign.sh]"
check "refuses a missing key, a time that is not seconds, and OUT.exe the same as IN.exe" usage_errors
check "an option with no value: the usage line" usage_for_missing_values

checks_done
