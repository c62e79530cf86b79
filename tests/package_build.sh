#!/usr/bin/env bash
# Builds the package twice from this commit and once around the signed exe,
# and checks what can be read from the files themselves.
#   package_build.sh SOURCE_DIR WORK_DIR SIGNED_DIR
# SIGNED_DIR is what signing.sh left: i686/tolvane.exe, signed with
# signer-cert.pem and signer-key.pem.
# Leaves WORK_DIR/Tolvane.msi and WORK_DIR/Tolvane-signed.msi for the
# install tests, and the definition that 32-bit Windows installs (which a
# 64-bit prefix never does) as WORK_DIR/win32-tolvane-task.xml.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
work=$2
signed_dir=$3
signed_exe="$signed_dir/i686/tolvane.exe"
package="$source_dir/scripts/package.sh"
rm -rf "$work"
mkdir -p "$work"

CHECK_LOG="$work/last.log"
. "$source_dir/tests/checks.sh"
property() { msiinfo export "$1" Property | tr -d '\r' | sed -n "s/^$2\t//p"; }
component_condition() { msiinfo export "$1" Component | tr -d '\r' | awk -F'\t' -v c="$2" '$1 == c { print $5 }'; }
same_again() { bash "$package" --output "$work/again.msi" && cmp "$work/Tolvane.msi" "$work/again.msi"; }
conditions() {  # MSI: each kind of Windows installs its own definition
  [ "$(component_condition "$1" TaskOn64BitWindows)" = "VersionNT64" ] &&
    [ "$(component_condition "$1" TaskOn32BitWindows)" = "NOT VersionNT64" ] &&
    [ -z "$(component_condition "$1" Program)" ]
}
upgrades_in_place() {  # one upgrade code; other content, other product code
  [ "$(property "$work/Tolvane.msi" UpgradeCode)" = "$(property "$work/Tolvane-signed.msi" UpgradeCode)" ] &&
    [ "$(property "$work/Tolvane.msi" ProductCode)" != "$(property "$work/Tolvane-signed.msi" ProductCode)" ] &&
    msiinfo export "$work/Tolvane.msi" Upgrade | tr -d '\r' | grep -q $'\t513\t\tWIX_UPGRADE_DETECTED$'
}

echo "[package]"
check "built from the source" bash "$package" --output "$work/Tolvane.msi"
cp "$source_dir/build/package/stage/win32/tolvane-task.xml" "$work/win32-tolvane-task.xml"
check "built again: the same bytes" same_again
check "per machine, version $(property "$work/Tolvane.msi" ProductVersion)" [ "$(property "$work/Tolvane.msi" ALLUSERS)" = 1 ]
check "64-bit Windows installs one definition, 32-bit Windows the other" conditions "$work/Tolvane.msi"
check "built around the signed exe" bash "$package" --exe "$signed_exe" --output "$work/Tolvane-signed.msi"
check "the same upgrade code, its own product code; the same version upgrades too" upgrades_in_place
signs_and_verifies() {
  bash "$source_dir/scripts/sign.sh" --cert "$signed_dir/signer-cert.pem" --key "$signed_dir/signer-key.pem" \
    "$work/Tolvane-signed.msi" "$work/Tolvane-signed-package.msi" &&
    osslsigncode verify -CAfile "$signed_dir/signer-cert.pem" -in "$work/Tolvane-signed-package.msi"
}
check "the package itself signs with sign.sh and verifies" signs_and_verifies
check "refuses an unknown option" bash -c "! bash '$package' --sign"

checks_done
