#!/usr/bin/env bash
# Reads the signer of an Authenticode-signed file (an exe, a DLL or a
# package) from the file itself, as Windows shows it, one fact a line:
#   subject=CN=..., O=...     the signer's certificate, most specific first
#   issuer=...
#   thumbprint=...            SHA-1 of the certificate, upper-case hex, what
#                             Windows calls its thumbprint
#   sha256=...                SHA-256 of the certificate, upper-case hex
#   valid_from=YYYY-MM-DD HH:MM:SS UTC
#   valid_to=...
#   time_stamped_by=...       the time-stamp authority's certificate subject,
#   time_stamped_at=...       or both empty where there is no time stamp
#   signature_facts.sh FILE
# Fails where FILE carries no signature, or its signer's certificate is not
# among the certificates it carries.
set -euo pipefail
[ $# -eq 1 ] && [ -r "$1" ] || { echo "usage: signature_facts.sh FILE" >&2; exit 2; }
export LC_ALL=C
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "signature_facts.sh: $1: $2" >&2; exit 1; }

# Subjects and issuers as Windows prints them: "CN=..., O=..., C=...".
windows_name() { sed 's/^[a-z]*=//'; }
name_options=esc_2253,esc_ctrl,utf8,dump_nostr,dump_unknown,dump_der,sep_comma_plus_space,dn_rev,sname
utc() { date -u -d "$1" '+%Y-%m-%d %H:%M:%S UTC'; }

# The certificate that made a PKCS#7 signature (DER): the one whose serial
# number its first signer's information names.
signer_certificate() {  # SIGNATURE.der OUT.pem
  local serial block found=""
  serial=$(openssl pkcs7 -inform DER -in "$1" -print |
    awk '/signer_info:/ { inside = 1 } inside && /^ *serial: / { sub(/^ *serial: (0x)?/, ""); print toupper($0); exit }')
  [ -n "$serial" ] || return 1
  openssl pkcs7 -inform DER -in "$1" -print_certs |
    awk -v dir="$work" '/-----BEGIN CERTIFICATE-----/ { n++ } n { print > (dir "/cert-" n ".pem") }'
  for block in "$work"/cert-*.pem; do
    [ -e "$block" ] || continue
    if [ "$(openssl x509 -in "$block" -noout -serial | sed 's/^serial=//' | tr a-f A-F)" = "$serial" ]; then
      found=$block
    fi
  done
  [ -n "$found" ] && mv "$found" "$2" && rm -f "$work"/cert-*.pem
}

osslsigncode extract-signature -in "$1" -out "$work/signature.der" >/dev/null 2>&1 || fail "$1" "no signature"
signer_certificate "$work/signature.der" "$work/signer.pem" || fail "$1" "the signer's certificate is not in the signature"
fingerprint() { openssl x509 -in "$work/signer.pem" -noout -fingerprint "-$1" | sed 's/^.*=//; s/://g'; }
echo "subject=$(openssl x509 -in "$work/signer.pem" -noout -subject -nameopt "$name_options" | windows_name)"
echo "issuer=$(openssl x509 -in "$work/signer.pem" -noout -issuer -nameopt "$name_options" | windows_name)"
echo "thumbprint=$(fingerprint sha1)"
echo "sha256=$(fingerprint sha256)"
echo "valid_from=$(utc "$(openssl x509 -in "$work/signer.pem" -noout -startdate | sed 's/^notBefore=//')")"
echo "valid_to=$(utc "$(openssl x509 -in "$work/signer.pem" -noout -enddate | sed 's/^notAfter=//')")"

# An RFC 3161 time stamp is the unsigned attribute 1.3.6.1.4.1.311.3.3.1 of
# the signer's information: a signature of its own, over the time.
token_offset=$(openssl asn1parse -inform DER -in "$work/signature.der" |
  awk '/:1\.3\.6\.1\.4\.1\.311\.3\.3\.1$/ { found = 1; next } found && /cons: SEQUENCE/ { sub(/:.*/, ""); print $1; exit }')
by="" at=""
if [ -n "$token_offset" ]; then
  openssl asn1parse -inform DER -in "$work/signature.der" -offset "$token_offset" -out "$work/token.der" -noout ||
    fail "$1" "its time stamp cannot be read"
  signer_certificate "$work/token.der" "$work/authority.pem" || fail "$1" "the time-stamp authority's certificate is not in its time stamp"
  by=$(openssl x509 -in "$work/authority.pem" -noout -subject -nameopt "$name_options" | windows_name)
  at=$(utc "$(openssl ts -reply -token_in -in "$work/token.der" -text 2>/dev/null | sed -n 's/^Time stamp: //p')")
fi
echo "time_stamped_by=$by"
echo "time_stamped_at=$at"
