#!/usr/bin/env bash
# Builds the packages that the install tests use, and checks what can be read
# from the files themselves: codes, versions and the installer's tables.
#   package_build.sh SOURCE_DIR WORK_DIR PRODUCT_EXE NEXT_RELEASE_EXE SIGNED_DIR
# SIGNED_DIR is what signing.sh left: i686/tolvane.exe, signed with
# signer-cert.pem and signer-key.pem. Leaves in WORK_DIR:
#   Tolvane.msi                the product's package
#   Tolvane-rebuilt.msi        the same, built again elsewhere, later
#   Tolvane-signed.msi         around the signed exe: the same version
#   Tolvane-next.msi           the next release
#   Tolvane-fails-install.msi  Tolvane.msi made to fail at the end of an install
#   Tolvane-fails-removal.msi  Tolvane.msi made to fail in a removal, right
#                              after the task's deletion, when asked for with
#                              TOLVANE_TEST_FAIL=1
#   Tolvane-next-fails.msi     Tolvane-next.msi made to fail at the end of an
#                              install (an upgrade over Tolvane.msi)
#   stage/                     Tolvane.msi's staged files: the definitions
#                              that 32-bit Windows installs are in win32/
#   logon-type-beside-group.xml  a definition that the task checker must refuse
set -euo pipefail
source_dir=$(cd "$1" && pwd)
work=$2
product_exe=$3
next_exe=$4
signed_dir=$5
package="$source_dir/scripts/package.sh"
rm -rf "$work"
mkdir -p "$work"

CHECK_LOG="$work/last.log"
. "$source_dir/tests/checks.sh"

# What the product says of itself, in the tests' own words.
release=1.0.0.3
msi_version=1.0.3
next_msi_version=1.0.4
exe_language=1042
downgrade_message="A newer version of Tolvane is already installed."
task_message="TASK must be machine (the default) or administrators."

rows() { msiinfo export "$1" "$2" | tr -d '\r' | tail -n +4; }
property() { rows "$1" Property | sed -n "s/^$2\t//p"; }
package_code() { msiinfo suminfo "$1" | sed -n 's/^Revision number (UUID): //p'; }
# The cell of the row whose first column is KEY, by column number.
cell() {  # MSI TABLE KEY COLUMN
  rows "$1" "$2" | awk -F'\t' -v key="$3" -v column="$4" '$1 == key { print $column }'
}
sequence_of() { cell "$1" InstallExecuteSequence "$2" 3; }

build() {  # OUTPUT [package.sh options]: Tolvane.msi's staging folder is kept
  local output=$1
  shift
  bash "$package" --work "$work/stage-$(basename "$output" .msi)" --output "$work/$output" "$@"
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
# Custom action types: 1024 runs in the script (deferred), 256 with it only
# on rollback, 2048 without impersonation.
immediate_impersonated() {
  rows "$msi" CustomAction | awk -F'\t' '
    { if (int($2 / 1024) % 2 == 0 && int($2 / 2048) % 2 == 1) { print $1 " is immediate and not impersonated"; bad = 1 } }
    END { exit bad }'
}
check "no immediate action runs without impersonation" immediate_impersonated
rollback_partners() {  # each deferred action after its Undo partner, nothing deferred between
  rows "$msi" InstallExecuteSequence | sort -t$'\t' -k3,3n |
    awk -F'\t' -v types="$(rows "$msi" CustomAction | cut -f1,2 | tr '\t\n' '= ')" '
      BEGIN { n = split(types, pairs, " "); for (i = 1; i <= n; i++) { split(pairs[i], p, "="); type[p[1]] = p[2] } }
      !($1 in type) || int(type[$1] / 1024) % 2 == 0 { next }
      int(type[$1] / 256) % 2 == 1 { pending[$1] = 1; if (type[$1] != 3442) { print $1 " is type " type[$1]; bad = 1 } next }
      { if (!pending["Undo" $1]) { print $1 " has no rollback partner before it"; bad = 1 } delete pending }
      END { exit bad }'
}
check "every deferred action has its rollback partner right before it" rollback_partners
old_removed_inside() {  # after InstallInitialize, before the task changes
  local removal
  removal=$(sequence_of "$msi" RemoveExistingProducts)
  [ "$removal" -gt "$(sequence_of "$msi" InstallInitialize)" ] &&
    [ "$removal" -lt "$(sequence_of "$msi" UndoDeleteTask)" ] && [ "$removal" -lt "$(sequence_of "$msi" UndoRegisterTask)" ]
}
check "the old product is removed inside the install, before any change to the task" old_removed_inside
task_choice() {
  rows "$msi" LaunchCondition | grep -qxF "TASK = \"machine\" OR TASK = \"administrators\" OR REMOVE ~= \"ALL\"	$task_message" &&
    property "$msi" SecureCustomProperties | tr ';' '\n' | grep -qx TASK &&
    [ "$(cell "$msi" InstallExecuteSequence RunTask 2)" = 'TASK="machine" AND NOT REMOVE~="ALL"' ] &&
    [ "$(sequence_of "$msi" RunTask)" -gt "$(sequence_of "$msi" RegisterTask)" ] &&
    [ "$(cell "$msi" CustomAction RunTask 4)" = "/Run /TN Tolvane" ]
}
check "TASK is machine or administrators, passed to the service; the machine task runs once, after its registration" task_choice

# A copy of PACKAGE with a deferred action that fails (cmd.exe /c exit 1)
# at SEQUENCE where CONDITION holds, under its own package code.
fault_package() {  # PACKAGE OUTPUT SEQUENCE CONDITION PACKAGE_CODE
  cp "$work/$1" "$work/$2" &&
    msibuild "$work/$2" -q "INSERT INTO CustomAction (Action, Type, Source, Target) VALUES ('TestFailure', 3106, 'SystemFolder', 'cmd.exe /c exit 1')" &&
    msibuild "$work/$2" -q "INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) VALUES ('TestFailure', '$4', $3)" &&
    printf 'PropertyId\tValue\ni2\tl255\n_SummaryInformation\tPropertyId\n9\t%s\n' "$5" >"$work/summary.idt" &&
    msibuild "$work/$2" -i "$work/summary.idt" &&
    [ "$(sequence_of "$work/$2" TestFailure)" = "$3" ] && [ "$(package_code "$work/$2")" = "$5" ]
}
# At the end of an install: after the task was registered and started.
install_end=$(( $(sequence_of "$msi" InstallFinalize) - 10 ))
# In a removal: right after the task was deleted.
after_deletion=$(( $(sequence_of "$msi" DeleteTask) + 50 ))
check "a copy made to fail at the end of an install" \
  fault_package Tolvane.msi Tolvane-fails-install.msi "$install_end" 'NOT REMOVE~="ALL"' '{7E57FA11-0000-4000-8000-000000000001}'
check "a copy made to fail in a removal, right after the task's deletion, when asked" \
  fault_package Tolvane.msi Tolvane-fails-removal.msi "$after_deletion" 'REMOVE~="ALL" AND TOLVANE_TEST_FAIL' '{7E57FA11-0000-4000-8000-000000000002}'
check "the next release made to fail at the end of its install" \
  fault_package Tolvane-next.msi Tolvane-next-fails.msi "$install_end" 'NOT REMOVE~="ALL"' '{7E57FA11-0000-4000-8000-000000000003}'
failures_placed() {
  [ "$install_end" -gt "$(sequence_of "$msi" RunTask)" ] && [ "$after_deletion" -lt "$(sequence_of "$msi" RemoveFiles)" ]
}
check "the install's failure comes after the task's start, the removal's before the files' removal" failures_placed

# The scheduler refuses LogonType beside GroupId: so must the task checker.
logon_type_beside_group() {
  local definition="$work/stage/win64/administrators-task.xml"
  { printf '\xff\xfe'; tail -c +3 "$definition" | iconv -f UTF-16LE -t UTF-8 |
      sed 's#^\( *\)<GroupId>.*</GroupId>#&\r\n\1<LogonType>InteractiveToken</LogonType>#' |
      iconv -f UTF-8 -t UTF-16LE; } >"$work/logon-type-beside-group.xml" &&
    tail -c +3 "$work/logon-type-beside-group.xml" | iconv -f UTF-16LE -t UTF-8 | grep -q '<LogonType>InteractiveToken</LogonType>'
}
check "a definition with LogonType beside GroupId, for the task checker to refuse" logon_type_beside_group

signs_and_verifies() {
  bash "$source_dir/scripts/sign.sh" --cert "$signed_dir/signer-cert.pem" --key "$signed_dir/signer-key.pem" \
    "$work/Tolvane-signed.msi" "$work/Tolvane-signed-package.msi" &&
    osslsigncode verify -CAfile "$signed_dir/signer-cert.pem" -in "$work/Tolvane-signed-package.msi"
}
check "the package itself signs with sign.sh and verifies" signs_and_verifies

checks_done
