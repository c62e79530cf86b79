# How the fault packages are made, to be sourced by a script that has set
# work (the folder the packages are in) and failing_reading (the test
# build's DLL whose reading of the setting fails): tests/package/build.sh, for the
# package tests, and scripts/pilot_kit.sh, for the pilot's kit.

rows() { msiinfo export "$1" "$2" | tr -d '\r' | tail -n +4; }
property() { rows "$1" Property | sed -n "s/^$2\t//p"; }
package_code() { msiinfo suminfo "$1" | sed -n 's/^Revision number (UUID): //p'; }
# The cell of the row whose first column is KEY, by column number.
cell() {  # MSI TABLE KEY COLUMN
  rows "$1" "$2" | awk -F'\t' -v key="$3" -v column="$4" '$1 == key { print $column }'
}
sequence_of() { cell "$1" InstallExecuteSequence "$2" 3; }

# A copy of PACKAGE that fails where TOLVANE_TEST_FAIL names, under its own
# package code. At the points in the script, a deferred action that fails
# (cmd.exe /c exit 1); for each change whose failure must end the install,
# an immediate property set that makes that very change fail.
# The custom action types of the faults, as package/table-fixups.tsv says
# its own: 3106 = an exe's command line, run in the folder its Source
# names (34) + in script (1024) + no impersonation (2048), a deferred change
# as the installer's own account; 51 = a property set to formatted text, an
# immediate action.
# 65 = a DLL from the Binary table (1) whose failure is ignored (64), as the
# removal's own reading is; 3137 = the same DLL in script (1024) as the
# installer's own account (2048), as the restore is, and 3073 one whose
# failure is not ignored.
deferred_command=3106
property_set=51
ignored_dll=65
deferred_ignored_dll=3137
deferred_dll=3073
# Carries DLL as the binary FailingReading, beside the package's own.
add_failing_reading() {  # PACKAGE DLL
  local tables="$work/binary-tables"
  rm -rf "$tables" && mkdir -p "$tables/Binary" && cp "$2" "$tables/Binary/Binary.FailingReading" &&
    (cd "$tables" && msiinfo export "$1" Binary | tr -d '\r' >Binary.idt &&
       printf 'FailingReading\tBinary.FailingReading\n' >>Binary.idt && msibuild "$1" -i Binary.idt) &&
    msiinfo export "$1" Binary | tr -d '\r' | grep -qx 'FailingReading	Binary.FailingReading'
}
fault_package() {  # PACKAGE OUTPUT PACKAGE_CODE
  local name type sequence source target condition instead action
  cp "$work/$1" "$work/$2" && add_failing_reading "$work/$2" "$failing_reading" || return 1
  while IFS=$'\t' read -r row type sequence source target condition instead; do
    # A point of several rows names each after its own: NAME/PART.
    name=${row%%/*}
    action="TestFailure_${row//[-\/]/_}"
    msibuild "$work/$2" -q "INSERT INTO CustomAction (Action, Type, Source, Target) VALUES ('$action', $type, '$source', '$target')" &&
      msibuild "$work/$2" -q "INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) VALUES ('$action', '$condition AND TOLVANE_TEST_FAIL=\"$name\"', $sequence)" &&
      [ "$(sequence_of "$work/$2" "$action")" = "$sequence" ] || return 1
    [ "$instead" = - ] ||
      msibuild "$work/$2" -q "UPDATE InstallExecuteSequence SET Condition = '$(cell "$work/$2" InstallExecuteSequence "$instead" 2) AND NOT TOLVANE_TEST_FAIL=\"$name\"' WHERE Action = '$instead'" ||
      return 1
  done <<<"$failure_points"
  printf 'PropertyId\tValue\ni2\tl255\n_SummaryInformation\tPropertyId\n9\t%s\n' "$3" >"$work/summary.idt" &&
    msibuild "$work/$2" -i "$work/summary.idt" && [ "$(package_code "$work/$2")" = "$3" ]
}

# The fault points in PACKAGE's sequence (install_end, after_deletion,
# before_deletion, restore, after_data, after_tools and removal_reading),
# and failure_points, the table fault_package reads.
fault_points() {  # PACKAGE
  local msi=$1
  install_end=$(( $(sequence_of "$msi" InstallFinalize) - 10 ))
  restore=$(sequence_of "$msi" RestoreSetting)
  after_deletion=$((restore + 1))
  before_deletion=$(( $(sequence_of "$msi" UndoDeleteTask) - 1 ))
  after_data=$(( $(sequence_of "$msi" UndoRestoreSettingData) + 1 ))
  after_tools=$(( $(sequence_of "$msi" FindReg) + 1 ))
  removal_reading=$(sequence_of "$msi" ReadSettingForRemoval)
  # name (NAME/PART for each row of a point but its last), type, sequence,
  # property, folder or binary, target, condition beside TOLVANE_TEST_FAIL's,
  # and the action whose row it stands in for, if any.
  failure_points="install-end	$deferred_command	$install_end	SystemFolder	cmd.exe /c exit 1	NOT REMOVE~=\"ALL\"	-
after-deletion	$deferred_command	$after_deletion	SystemFolder	cmd.exe /c exit 1	REMOVE~=\"ALL\"	-
removal-end	$deferred_command	$install_end	SystemFolder	cmd.exe /c exit 1	REMOVE~=\"ALL\"	-
record	$property_set	$after_data	KeepSetting	not a setting	NOT REMOVE~=\"ALL\"	-
choice	$property_set	$after_tools	TASK	[TASK] /bogus	NOT REMOVE~=\"ALL\"	-
register	$property_set	$after_tools	SCHTASKS	[SystemFolder]reg.exe	NOT REMOVE~=\"ALL\"	-
reading	$ignored_dll	$removal_reading	FailingReading	ReadSetting	REMOVE~=\"ALL\"	ReadSettingForRemoval
no-reading	$ignored_dll	$removal_reading	SettingActions	NoSuchEntry	REMOVE~=\"ALL\"	ReadSettingForRemoval
value-unreadable/data	$property_set	$after_data	TestFailure_value_unreadable	restore:[KeptSetting]	SettingRead AND REMOVE~=\"ALL\"	-
value-unreadable	$deferred_ignored_dll	$restore	FailingReading	RestoreSetting	REMOVE~=\"ALL\" AND NOT UPGRADINGPRODUCTCODE	RestoreSetting
changed-in-removal/change	$deferred_dll	$before_deletion	FailingReading	ChangeSettingByHand	REMOVE~=\"ALL\"	-
changed-in-removal	$deferred_command	$after_deletion	SystemFolder	cmd.exe /c exit 1	REMOVE~=\"ALL\"	-"
}
