# How the fault packages are made, sourced by tests/package/build.sh, for
# the package tests, and tests/pilot/write_kit.sh, for the pilot's kit.
# Sourcing it sets nothing but these functions, the action types and the
# fault packages' codes.

# The fault packages' package codes, one for each package made: the
# release's and the next release's around the i686 custom actions (the
# package tests' and the kit's, the same bytes), and around the x86_64
# ones (the installable set, where 32-bit code runs emulated).
fault_code_release='{7E57FA11-0000-4000-8000-000000000001}'
fault_code_next='{7E57FA11-0000-4000-8000-000000000002}'
fault_code_release_x86_64='{7E57FA11-0000-4000-8000-000000000003}'
fault_code_next_x86_64='{7E57FA11-0000-4000-8000-000000000004}'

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
  local tables status
  tables=$(mktemp -d) || return 1
  mkdir -p "$tables/Binary" && cp "$2" "$tables/Binary/Binary.FailingReading" &&
    (cd "$tables" && msiinfo export "$1" Binary | tr -d '\r' >Binary.idt &&
       printf 'FailingReading\tBinary.FailingReading\n' >>Binary.idt && msibuild "$1" -i Binary.idt) &&
    msiinfo export "$1" Binary | tr -d '\r' | grep -qx 'FailingReading	Binary.FailingReading'
  status=$?
  rm -rf "$tables"
  return $status
}
# FAILING_READING is the test build's DLL whose reading of the setting fails
# (tests/test_builds/failing_reading.cpp).
fault_package() {  # PACKAGE OUTPUT PACKAGE_CODE FAILING_READING
  local msi=$2 row name type sequence source target condition instead action points
  points=$(fault_points "$1") && cp "$1" "$msi" && add_failing_reading "$msi" "$4" || return 1
  while IFS=$'\t' read -r row type sequence source target condition instead; do
    # A point of several rows names each after its own: NAME/PART.
    name=${row%%/*}
    action="TestFailure_${row//[-\/]/_}"
    msibuild "$msi" -q "INSERT INTO CustomAction (Action, Type, Source, Target) VALUES ('$action', $type, '$source', '$target')" &&
      msibuild "$msi" -q "INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) VALUES ('$action', '$condition AND TOLVANE_TEST_FAIL=\"$name\"', $sequence)" &&
      [ "$(sequence_of "$msi" "$action")" = "$sequence" ] || return 1
    [ "$instead" = - ] ||
      msibuild "$msi" -q "UPDATE InstallExecuteSequence SET Condition = '$(cell "$msi" InstallExecuteSequence "$instead" 2) AND NOT TOLVANE_TEST_FAIL=\"$name\"' WHERE Action = '$instead'" ||
      return 1
  done <<<"$points"
  local summary built
  summary=$(mktemp -d) || return 1
  printf 'PropertyId\tValue\ni2\tl255\n_SummaryInformation\tPropertyId\n9\t%s\n' "$3" >"$summary/summary.idt" &&
    msibuild "$msi" -i "$summary/summary.idt" && [ "$(package_code "$msi")" = "$3" ]
  built=$?
  rm -rf "$summary"
  return $built
}

# The fault points in PACKAGE's sequence, one row each: its name
# (NAME/PART for each row of a point but its last), type, sequence,
# property, folder or binary, target, condition beside TOLVANE_TEST_FAIL's,
# and the action whose row it stands in for, if any.
fault_points() {  # PACKAGE
  local msi=$1 install_end restore after_deletion before_deletion after_data after_tools removal_reading
  install_end=$(( $(sequence_of "$msi" InstallFinalize) - 10 ))
  restore=$(sequence_of "$msi" RestoreSetting)
  after_deletion=$((restore + 1))
  before_deletion=$(( $(sequence_of "$msi" UndoDeleteTask) - 1 ))
  after_data=$(( $(sequence_of "$msi" UndoRestoreSettingData) + 1 ))
  after_tools=$(( $(sequence_of "$msi" FindReg) + 1 ))
  removal_reading=$(sequence_of "$msi" ReadSettingForRemoval)
  echo "install-end	$deferred_command	$install_end	SystemFolder	cmd.exe /c exit 1	NOT REMOVE~=\"ALL\"	-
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
# The sequence of the fault point NAME in PACKAGE.
fault_sequence() {  # PACKAGE NAME
  fault_points "$1" | awk -F'\t' -v name="$2" '$1 == name { print $3 }'
}
