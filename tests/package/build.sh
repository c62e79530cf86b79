#!/usr/bin/env bash
# Builds the packages that the install tests use, and checks what can be read
# from the files themselves: codes, versions and the installer's tables (the
# sequence, played in each situation, is tolvane_check_package's).
#   tests/package/build.sh --source-dir SOURCE_DIR --work WORK_DIR --product-exe PRODUCT_EXE
#       --next-exe NEXT_RELEASE_EXE --signed-dir SIGNED_DIR --actions ACTIONS_DLL
#       --actions-x86-64 ACTIONS_DLL_X86_64 --failing-reading FAILING_READING_DLL
#       --failing-reading-x86-64 FAILING_READING_DLL_X86_64
# SIGNED_DIR is what tests/signing/sign_and_verify.sh left: i686/tolvane.exe, signed with
# signer-cert.pem and signer-key.pem. ACTIONS_DLL is the package's custom
# actions as they ship (the i686 build), ACTIONS_DLL_X86_64 the x86_64 build
# of the same sources; FAILING_READING_DLL is the test build whose reading of
# the setting fails and whose restore cannot read the value
# (tests/test_builds/failing_reading.cpp), and its x86_64 twin. Leaves in WORK_DIR, each around the product's own custom actions:
#   Tolvane.msi                 the product's package
#   Tolvane-rebuilt.msi         the same, built again elsewhere, later
#   Tolvane-signed.msi          around the signed exe: the same version
#   Tolvane-signed-package.msi  Tolvane-signed.msi, itself signed
#   Tolvane-next.msi            the next release
#   Tolvane-administrators.msi  the product's package choosing the
#   Tolvane-machine.msi         administrators or the machine task itself,
#                               for Group Policy (package.sh --task)
#   Tolvane-fails.msi           Tolvane.msi made to fail where
#   Tolvane-next-fails.msi      Tolvane-next.msi   TOLVANE_TEST_FAIL says:
#       install-end     at the end of an install, after the task's registration
#       after-deletion  in a removal, right after the task's deletion, the
#                       setting's restore and the deletion of the choice
#                       and the record, before the files' removal
#       removal-end     at the end of a removal, after the files' removal
#       record          the record's write fails (its data is no setting)
#       choice          the choice's write fails (reg.exe given a bad argument)
#       register        the task's registration fails (its command given to
#                       reg.exe instead of schtasks.exe)
#       reading         a removal's reading of the setting fails (the test
#                       build's, carried beside the package's own DLL)
#       no-reading      a removal's reading never runs (an entry the DLL
#                       does not have: Windows says 1723, Wine goes on)
#       value-unreadable  a removal's restore cannot read the value once
#                       the driver's key is open (the test build's restore)
#       changed-in-removal  a removal in which the value is changed by hand
#                       before the restore (to REG_DWORD 2, by the test
#                       build), made to fail after it
#   stage/                      Tolvane.msi's staged files: the definitions
#                               that 32-bit Windows installs are in win32/
#   installable/                the packages that the install tests install.
#       Wine runs a DLL's custom actions in a server process of the DLL's own
#       bitness, and under qemu-user Wine's 32-bit server hangs or faults on
#       its first call. So where 32-bit code runs emulated (scripts/x86.sh
#       how), this folder holds the same packages around the x86_64 build of
#       the custom actions; where it runs natively, it is WORK_DIR itself.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/options.sh"
test_options source-dir work product-exe next-exe signed-dir actions actions-x86-64 failing-reading failing-reading-x86-64 -- "$@"
source_dir=$(cd "$source_dir" && pwd)
package="$source_dir/scripts/package.sh"
rm -rf "$work"
mkdir -p "$work"

CHECK_LOG="$work/last.log"
. "$source_dir/tests/common/checks.sh"

# The package's version: Windows Installer reads three parts, so the third
# holds the exe's last two (A.B.C.D is A.B.(C*1000+D)).
folded() { echo "$1.$2.$(($3 * 1000 + $4))"; }
release=$kVersionText
msi_version=$(folded "$kVersionMajor" "$kVersionMinor" "$kVersionPatch" "$kVersionTweak")
next_msi_version=$(folded "$kVersionMajor" "$kVersionMinor" "$kVersionPatch" $((kVersionTweak + 1)))
exe_language=$kResourceLanguage
downgrade_message=$kDowngradeMessage
task_message=$kTaskRefusedMessage

. "$source_dir/tests/common/faults.sh"

build() {  # OUTPUT [package.sh options]: Tolvane.msi's staging folder is kept
  local output=$1
  shift
  bash "$package" --work "$work/stage-$(basename "$output" .msi)" --output "$work/$output" --actions "$actions" "$@"
}

echo "[package]"
check "built from the product" build Tolvane.msi --exe "$product_exe"
mv "$work/stage-Tolvane" "$work/stage"
rebuilt_elsewhere() {  # another copy of the exe, newer on disk, another build time
  mkdir -p "$work/elsewhere" && cp "$product_exe" "$work/elsewhere/tolvane.exe" &&
    touch "$work/elsewhere/tolvane.exe" &&
    SOURCE_DATE_EPOCH=2000000000 build Tolvane-rebuilt.msi --exe "$work/elsewhere/tolvane.exe" &&
    cmp "$work/Tolvane.msi" "$work/Tolvane-rebuilt.msi"
}
check "built again from a copy, elsewhere, at another time: the same bytes" rebuilt_elsewhere
check "per machine" [ "$(property "$work/Tolvane.msi" ALLUSERS)" = 1 ]
check "the exe's $release is the package's $msi_version" [ "$(property "$work/Tolvane.msi" ProductVersion)" = "$msi_version" ]
# The version is the version resource's, found through the resource tree:
# a fixed file version's signature and a version 9.9.9.9 written earlier in
# the file (in the DOS stub, which nothing reads) change nothing.
decoy_ignored() {
  local decoy="$work/decoy/tolvane.exe" stub=64
  mkdir -p "$work/decoy" && cp "$product_exe" "$decoy" &&
    printf '\xbd\x04\xef\xfe\x00\x00\x01\x00\x09\x00\x09\x00\x09\x00\x09\x00' |
      dd of="$decoy" bs=1 seek="$stub" conv=notrunc status=none &&
    build Tolvane-decoy.msi --exe "$decoy" && rm -rf "$work/stage-Tolvane-decoy" &&
    [ "$(property "$work/Tolvane-decoy.msi" ProductVersion)" = "$msi_version" ] &&
    [ "$(cell "$work/Tolvane-decoy.msi" File TolvaneExe 5)" = "$release" ]
}
check "a version signature earlier in the exe than its version resource: the resource's $release all the same" decoy_ignored
# The block found is checked before it is read: an exe whose fixed file
# version has lost its signature is refused.
unsigned_version_refused() {
  local copy="$work/decoy/unsigned-version.exe" at
  mkdir -p "$work/decoy" && cp "$product_exe" "$copy" && at=$(LC_ALL=C grep -obUaP '\xbd\x04\xef\xfe' "$copy" | tail -n 1 | cut -d: -f1) &&
    printf '\x00' | dd of="$copy" bs=1 seek="$at" conv=notrunc status=none &&
    ! bash "$package" --exe "$copy" --output "$work/unsigned-version.msi" --work "$work/stage-unsigned-version" &&
    [ ! -e "$work/unsigned-version.msi" ]
}
check "refuses an exe whose fixed file version has lost its signature, and builds nothing" unsigned_version_refused
check "refuses an exe it cannot read, and builds nothing" bash -c "! bash '$package' --exe '$work/missing.exe' --output '$work/x.msi' && [ ! -e '$work/x.msi' ]"
check "refuses an unknown option" bash -c "! bash '$package' --sign"

check "built around the signed exe" build Tolvane-signed.msi --exe "$signed_dir/i686/tolvane.exe"
check "built around the next release" build Tolvane-next.msi --exe "$next_exe"
check "the next release is $next_msi_version" [ "$(property "$work/Tolvane-next.msi" ProductVersion)" = "$next_msi_version" ]
codes_differ() {  # each other content: its own product and package code, one upgrade code
  local first=$work/Tolvane.msi other
  for other in "$work/Tolvane-signed.msi" "$work/Tolvane-next.msi"; do
    [ "$(property "$first" UpgradeCode)" = "$(property "$other" UpgradeCode)" ] &&
      [ "$(property "$first" ProductCode)" != "$(property "$other" ProductCode)" ] &&
      [ "$(package_code "$first")" != "$(package_code "$other")" ] || { echo "$other"; return 1; }
  done
}
check "other content, other codes: one upgrade code, its own product code and package code" codes_differ

echo "[tables]"
msi="$work/Tolvane.msi"
upgrades() {  # this version and older replaced, a newer one refuses this package
  rows "$msi" Upgrade | grep -qx "$(property "$msi" UpgradeCode)		$msi_version		513		WIX_UPGRADE_DETECTED" &&
    rows "$msi" Upgrade | grep -qx "$(property "$msi" UpgradeCode)	$msi_version			2		WIX_DOWNGRADE_DETECTED" &&
    rows "$msi" LaunchCondition | grep -qxF "NOT WIX_DOWNGRADE_DETECTED	$downgrade_message"
}
check "replaces its own version and older; refused over a newer one" upgrades
short_names() {  # every long name that is not 8.3 has a short name beside it
  rows "$msi" File | awk -F'\t' '
    {
      name = $3; parts = split(name, part, ".")
      short = name ~ /\|/ || (parts <= 2 && length(part[1]) >= 1 && length(part[1]) <= 8 && length(part[2]) <= 3)
      if (!short) { print "no short name: " name; bad = 1 }
    }
    END { exit bad }'
}
check "short names for the names that are not 8.3" short_names
exe_versioned() {  # from its version resource, with its language, and not hashed
  [ "$(cell "$msi" File TolvaneExe 5)" = "$release" ] && [ "$(cell "$msi" File TolvaneExe 6)" = "$exe_language" ] &&
    [ -z "$(cell "$msi" MsiFileHash TolvaneExe 1)" ]
}
check "tolvane.exe versioned $release, language $exe_language, no hash row" exe_versioned
definitions_by_windows() {
  local component
  for component in MachineTaskOn64BitWindows AdministratorsTaskOn64BitWindows; do
    [ "$(cell "$msi" Component "$component" 5)" = VersionNT64 ] || return 1
  done
  for component in MachineTaskOn32BitWindows AdministratorsTaskOn32BitWindows; do
    [ "$(cell "$msi" Component "$component" 5)" = "NOT VersionNT64" ] || return 1
  done
  [ -z "$(cell "$msi" Component Program 5)" ]
}
check "64-bit Windows installs one copy of each definition, 32-bit Windows the other" definitions_by_windows
task_choice() {
  rows "$msi" LaunchCondition | grep -qxF "TASK = \"machine\" OR TASK = \"administrators\" OR REMOVE ~= \"ALL\"	$task_message" &&
    property "$msi" SecureCustomProperties | tr ';' '\n' | grep -qx TASK && [ -z "$(property "$msi" TASK)" ]
}
check "TASK is machine or administrators, passed to the installer's service, and not chosen by the package" task_choice
check "Installed apps offers no Modify (ARPNOMODIFY)" [ "$(property "$msi" ARPNOMODIFY)" = 1 ]

check "a copy made to fail where asked" \
  fault_package "$msi" "$work/Tolvane-fails.msi" "$fault_code_release" "$failing_reading"
check "the next release made to fail where asked" \
  fault_package "$work/Tolvane-next.msi" "$work/Tolvane-next-fails.msi" "$fault_code_next" "$failing_reading"
failures_placed() {  # each after what it must follow, before what must be left to roll back
  local install_end after_deletion after_data after_tools
  install_end=$(fault_sequence "$msi" install-end) && after_deletion=$(fault_sequence "$msi" after-deletion) &&
    after_data=$(fault_sequence "$msi" record) && after_tools=$(fault_sequence "$msi" choice) || return 1
  [ "$install_end" -gt "$(sequence_of "$msi" RegisterTask)" ] &&
    [ "$after_deletion" -gt "$(sequence_of "$msi" DeleteTask)" ] && [ "$after_deletion" -gt "$(sequence_of "$msi" RestoreSetting)" ] &&
    [ "$after_deletion" -lt "$(sequence_of "$msi" RemoveFiles)" ] && [ "$install_end" -gt "$(sequence_of "$msi" RemoveFiles)" ] &&
    [ "$after_data" -gt "$(sequence_of "$msi" TakeUnknownSetting)" ] && [ "$after_data" -lt "$(sequence_of "$msi" InstallInitialize)" ] &&
    [ "$after_tools" -gt "$(sequence_of "$msi" FindSchtasks)" ] && [ "$after_tools" -gt "$(sequence_of "$msi" LaunchConditions)" ] &&
    [ "$after_tools" -lt "$(sequence_of "$msi" InstallInitialize)" ]
}
check "install-end after the task's registration; after-deletion after the restore and the deletions, before the files'; removal-end after the files'; the changes' faults after their data, before the script" failures_placed

gp_packages() {  # Group Policy's: the same content but TASK, so other codes
  local kind
  for kind in "${kTaskKinds[@]}"; do
    build "Tolvane-$kind.msi" --exe "$product_exe" --task "$kind" &&
      [ "$(property "$work/Tolvane-$kind.msi" TASK)" = "$kind" ] &&
      [ "$(property "$work/Tolvane-$kind.msi" ProductCode)" != "$(property "$msi" ProductCode)" ] || return 1
  done
  ! bash "$package" --exe "$product_exe" --task bogus --output "$work/x.msi"
}
check "built choosing each task itself, for Group Policy; any other task refused" gp_packages

signs_and_verifies() {  # and keeps its codes: the signature is not in the tables or the summary
  local signed="$work/Tolvane-signed-package.msi"
  bash "$source_dir/scripts/sign.sh" --cert "$signed_dir/signer-cert.pem" --key "$signed_dir/signer-key.pem" \
    "$work/Tolvane-signed.msi" "$signed" &&
    osslsigncode verify -CAfile "$signed_dir/signer-cert.pem" -in "$signed" &&
    [ "$(property "$signed" ProductCode)" = "$(property "$work/Tolvane-signed.msi" ProductCode)" ] &&
    [ "$(package_code "$signed")" = "$(package_code "$work/Tolvane-signed.msi")" ] && ! cmp -s "$signed" "$work/Tolvane-signed.msi"
}
check "the package itself signs with sign.sh, verifies, and keeps its product and package codes" signs_and_verifies

installable="$work/installable"
installable_set() {  # the packages the install tests use, around the x86_64 custom actions
  local product_actions=$actions
  actions=$actions_x86_64
  mkdir -p "$installable" &&
    build installable/Tolvane.msi --exe "$product_exe" && cp "$installable/Tolvane.msi" "$installable/Tolvane-rebuilt.msi" &&
    build installable/Tolvane-signed.msi --exe "$signed_dir/i686/tolvane.exe" &&
    build installable/Tolvane-next.msi --exe "$next_exe" &&
    build installable/Tolvane-administrators.msi --exe "$product_exe" --task administrators &&
    build installable/Tolvane-machine.msi --exe "$product_exe" --task machine &&
    fault_package "$installable/Tolvane.msi" "$installable/Tolvane-fails.msi" "$fault_code_release_x86_64" \
      "$failing_reading_x86_64" &&
    fault_package "$installable/Tolvane-next.msi" "$installable/Tolvane-next-fails.msi" "$fault_code_next_x86_64" \
      "$failing_reading_x86_64"
  local built=$?
  actions=$product_actions
  return $built
}
echo "[installable]"
if [ "$(bash "$source_dir/scripts/x86.sh" how 2>/dev/null)" = native ]; then
  setup "32-bit code runs natively: Wine installs these packages themselves" ln -s . "$installable"
else
  check "32-bit code runs emulated: the same packages, around the x86_64 build of the custom actions" installable_set
fi

checks_done
