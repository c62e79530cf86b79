#!/usr/bin/env bash
# The way back, in a fresh Wine prefix, one part of it a run, so that ctest
# runs the parts side by side, each in a prefix of its own:
#   settings   for each setting the driver may hold before the first
#              install: install the product's package, run the installed
#              exe as its task would (Wine runs no task), remove the
#              package, and compare the value's type and bytes with what
#              was there before
#   between    what happens between the install and the removal: a second
#              install, a change by hand, an upgrade, a removal made to
#              fail, the driver's key gone or refusing the restore
#   records    the record replaced by hand between them: edited, in upper
#              case, unterminated, "no driver key", hidden from every
#              reader, and an edited one and a hidden one through each
#              later run
#   leftovers  a record left before the first install, a removal whose
#              reading or restore cannot read, a change by hand during a
#              removal that fails, and the way back finished later
#   failures   installs made to fail at each change whose failure must end
#              them, and an install refused where rollback is disabled
# Runs where 32-bit code runs (scripts/x86.sh exec), as
# tests/package/install.sh does.
#   tests/package/way_back.sh --source-dir SOURCE_DIR --prefix PREFIX --work WORK_DIR
#       --registry-tool REGISTRY_TOOL --part PART
# WORK_DIR holds what tests/package/build.sh left; REGISTRY_TOOL is
# tolvane_registry_value, which writes and shows a value exactly.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/options.sh"
test_options source-dir prefix work registry-tool part -- "$@"
source_dir=$(cd "$source_dir" && pwd)
case "$part" in
  settings | between | records | leftovers | failures) ;;
  *) echo "way_back.sh: no part \"$part\" (settings, between, records, leftovers or failures)" >&2; exit 2 ;;
esac
wine="$source_dir/scripts/wine.sh"
logs="$work/way-back-$part"
CHECK_LOG="$logs/last.log"
. "$source_dir/tests/common/checks.sh"
. "$source_dir/tests/common/prefix.sh"
prefix_up
trap prefix_down EXIT

service_key="HKLM\\$kServiceKeyPath"
# The driver's value as the tool shows it: "<type> <hex bytes>", "no value"
# or "no key".
# The tool always prints one of those; a run under Wine that now and then
# prints nothing at all (the process did not get to run) is asked again.
setting() {
  local shown="" attempt
  for attempt in 1 2 3; do
    shown=$(run "$registry_tool" show "$kDeviceKeyPath" "$value" | tr -d '\r')
    [ -z "$shown" ] || break
  done
  printf '%s\n' "$shown"
}
tolvanes_zero="4 00000000"
set_setting() {  # SETTING: the driver's key and value as the tool would show them
  run reg delete "$service_key" /f >/dev/null 2>&1 || true
  case "$1" in
    "no key") ;;
    "no value") run reg add "$device_key" /f >/dev/null 2>&1 ;;
    # Split on purpose into the tool's type and hex words: "1 " (a REG_SZ
    # of no bytes) gives the type alone, and the tool sets no bytes.
    # shellcheck disable=SC2086
    *) run "$registry_tool" set "$kDeviceKeyPath" "$value" $1 ;;
  esac
  [ "$(setting)" = "$1" ]
}
expect_setting() {  # SETTING WHEN
  local now
  now=$(setting)
  [ "$now" = "$1" ] || { echo "$2: the setting is \"$now\", expected \"$1\""; return 1; }
}
run_as_the_task() {  # the installed exe, once; Tolvane's 0 where the key is
  local before code=0
  before=$(setting)
  run "$kInstalledExe" || code=$?
  [ "$code" -eq 0 ] || { echo "the installed exe exited $code"; return 1; }
  if [ "$before" = "no key" ]; then expect_setting "no key" "after the run"; else expect_setting "$tolvanes_zero" "after the run"; fi
}
install() {  # MSI [PROPERTY=VALUE...]
  msiexec /i "$@" || { echo "the install of $(basename "$1") failed"; return 1; }
}
remove() {  # MSI [PROPERTY=VALUE...]
  msiexec /x "$@" || { echo "the removal of $(basename "$1") failed"; return 1; }
}
ends_with_an_error() {
  local code=0
  "$@" || code=$?
  echo "exit status $code"
  [ "$code" -ne 0 ]
}
log_says() {  # TEXT: the last msiexec's log holds it
  grep -aqF "$1" "$logs/msiexec.log" || { echo "the installer's log does not say: $1"; return 1; }
}
removed_cleanly() { nothing_left || { echo "the package left something behind"; return 1; }; }

msi="$work/Tolvane.msi"
failing="$work/Tolvane-fails.msi"
# The record, where a test writes it byte for byte: the 32-bit view of the
# choice's key, as the 64-bit view names it.
record_key=${kChoiceKeyPath/\\/\\WOW6432Node\\}
recorded_one=${kRecordValuePrefix}4:01000000
# The record's text as REG_SZ bytes, in hex: UTF-16, with its terminator
# unless told "unterminated".
record_hex() {  # TEXT [unterminated]
  local hex
  hex=$(printf '%s' "$1" | iconv -t UTF-16LE | od -An -tx1 | tr -d ' \n')
  [ "${2:-}" = unterminated ] || hex+=0000
  printf '%s' "$hex"
}
write_record() {  # TEXT [unterminated]
  run "$registry_tool" set "$record_key" "$kRecordValueName" 1 "$(record_hex "$@")"
}
# The record once readable again: "gone" where the package left no key.
record_now() {
  run "$registry_tool" allow-writes "$record_key" >/dev/null 2>&1 || { echo gone; return; }
  recorded
}

# What happens before the first install, on a machine with nothing of
# Tolvane's: a record left from an earlier one, as it is, edited, or in a key
# that nobody may read.
nothing_before() { :; }
record_left() { write_record "$recorded_one"; }
edited_record_left() { write_record "${kRecordValuePrefix}4:0100000"; }

# What happens between the run and the removal.
as_it_ran() { :; }
recorded_as_one() { [ "$1" = "$recorded_one" ] || { echo "REG_DWORD 1 recorded as \"$1\", expected $recorded_one"; return 1; }; }
changed_by_hand() { run "$registry_tool" set "$kDeviceKeyPath" "$value" 4 02000000; }
driver_key_deleted() { run reg delete "$device_key" /f >/dev/null 2>&1; }
upgraded() {  # the next release over it, and its task's run
  install "$work/Tolvane-next.msi" && [ "$(recorded)" = "$1" ] || { echo "the record after the upgrade: $(recorded)"; return 1; }
  run_as_the_task
}
removal_failed_after_restore() {  # the 0 and the record are back
  ! msiexec /x "$failing" TOLVANE_TEST_FAIL=after-deletion || { echo "the removal made to fail succeeded"; return 1; }
  expect_setting "$tolvanes_zero" "after the failed removal" && [ "$(recorded)" = "$1" ] && [ "$(chosen)" = "$kMachineTask" ] &&
    [ -f "$task_in_store" ] || { echo "after the failed removal: record $(recorded), choice $(chosen)"; return 1; }
}
restore_refused() { run "$registry_tool" deny-writes "$kDeviceKeyPath"; }
installed_again() {  # a second install keeps the first record, not the 0 it finds
  install "$msi" && [ "$(recorded)" = "$1" ] || { echo "the record after a second install: $(recorded)"; return 1; }
}
# Records replaced by hand: none that the DLL refuses, nor "no driver key",
# may lead to a write at the removal.
record_edited() { write_record "${kRecordValuePrefix}4:0100000"; }
record_in_upper_case() { write_record "${kRecordValuePrefix}4:0A000000"; }
record_unterminated() { write_record "$recorded_one" unterminated; }
record_says_no_driver_key() { write_record "$kRecordNoDriverKey"; }
record_unreadable() { run "$registry_tool" deny-reads "$record_key"; }
# The later runs over an installed product: a second install, a repair and
# an upgrade, each a package and its properties.
later_runs=("$msi" "$msi REINSTALL=ALL REINSTALLMODE=omus" "$work/Tolvane-next.msi")
# An edited record through each of them: each keeps it as it is.
edited_through_later_runs() {
  local step
  record_edited || return 1
  for step in "${later_runs[@]}"; do
    # shellcheck disable=SC2086 # a package and its properties
    install $step && [ "$(recorded)" = "${kRecordValuePrefix}4:0100000" ] ||
      { echo "the record after \"${step##*/}\": $(record_now)"; return 1; }
  done
}

# One way there and back: set the starting setting, do BEFORE, install
# INSTALLED, run, do BETWEEN, remove (REMOVED: the package and any
# properties), and expect the setting END and the record RECORD ("gone":
# nothing of the package's left).
# A row that failed half-way may leave its product installed: the next row
# starts from a machine with nothing of Tolvane's, as its first install needs.
nothing_installed() {
  local code
  for code in $(installed_products); do
    run msiexec /x "$code" /qn /norestart >/dev/null 2>&1 || true
  done
  run "$registry_tool" allow-writes "$kDeviceKeyPath" >/dev/null 2>&1 || true
  run "$registry_tool" allow-writes "$record_key" >/dev/null 2>&1 || true
  run reg delete "$choice_key" /f /reg:32 >/dev/null 2>&1 || true
  [ -z "$(installed_products)" ]
}
there_and_back() {  # START BEFORE INSTALLED BETWEEN REMOVED END RECORD
  local record removed
  nothing_installed || { echo "a product is still installed: $(installed_products)"; return 1; }
  set_setting "$1" || { echo "cannot set the setting \"$1\": $(setting)"; return 1; }
  "$2" || { echo "cannot set up $2"; return 1; }
  install "$work/$3" || return 1
  record=$(recorded)
  echo "recorded: $record"
  run_as_the_task && "$4" "$record" || return 1
  read -r -a removed <<<"$5"
  remove "$work/${removed[0]}" "${removed[@]:1}" && expect_setting "$6" "after the removal" || return 1
  if [ "$7" = gone ]; then
    removed_cleanly
    return
  fi
  # "<record> and the choice": where the key refuses every reader, reg.exe
  # cannot delete the choice either.
  local expected=${7% and the choice} choice=""
  [ "$expected" = "$7" ] || choice=$kMachineTask
  [ "$(record_now)" = "$expected" ] && [ "$(chosen)" = "$choice" ] && [ -z "$(installed_products)" ] ||
    { echo "after the removal: record \"$(record_now)\", choice \"$(chosen)\"; expected \"$7\""; return 1; }
}

# The table's columns are separated by tabs, and an empty cell is never
# last: "1 " (a REG_SZ of no bytes) is a type and no hex, its space kept by
# the tab after it.
# part | starting setting | before the install | installed | between the run and the removal | removed | the setting after the removal | the record after it | case
ways="settings	4 01000000	nothing_before	Tolvane.msi	recorded_as_one	Tolvane.msi	4 01000000	gone	REG_DWORD 1, recorded as $recorded_one
settings	11 0100000000000000	nothing_before	Tolvane.msi	as_it_ran	Tolvane.msi	11 0100000000000000	gone	REG_QWORD 1
settings	1 31000000	nothing_before	Tolvane.msi	as_it_ran	Tolvane.msi	1 31000000	gone	REG_SZ \"1\"
settings	1 0000	nothing_before	Tolvane.msi	as_it_ran	Tolvane.msi	1 0000	gone	an empty REG_SZ
settings	1 	nothing_before	Tolvane.msi	as_it_ran	Tolvane.msi	1 	gone	a REG_SZ of no bytes at all
settings	1 230031000000	nothing_before	Tolvane.msi	as_it_ran	Tolvane.msi	1 230031000000	gone	a REG_SZ \"#1\", which Windows Installer's own reading would take for a number
settings	2 2500410025000000	nothing_before	Tolvane.msi	as_it_ran	Tolvane.msi	2 2500410025000000	gone	REG_EXPAND_SZ \"%A%\"
settings	7 61000000620000000000	nothing_before	Tolvane.msi	as_it_ran	Tolvane.msi	7 61000000620000000000	gone	REG_MULTI_SZ \"a\" \"b\"
settings	3 01ff00	nothing_before	Tolvane.msi	as_it_ran	Tolvane.msi	3 01ff00	gone	REG_BINARY 01 ff 00
settings	no value	nothing_before	Tolvane.msi	as_it_ran	Tolvane.msi	no value	gone	no value: none again
settings	no key	nothing_before	Tolvane.msi	as_it_ran	Tolvane.msi	no key	gone	no driver key: left alone, none created
between	4 01000000	nothing_before	Tolvane.msi	installed_again	Tolvane.msi	4 01000000	gone	a second install between: the first record kept, the first setting back
between	4 01000000	nothing_before	Tolvane.msi	changed_by_hand	Tolvane.msi	4 02000000	gone	the value changed by hand before the removal: kept, and the record deleted
between	4 01000000	nothing_before	Tolvane.msi	upgraded	Tolvane-next.msi	4 01000000	gone	an upgrade to the next release between: the first setting back at the final removal
between	4 01000000	nothing_before	Tolvane-fails.msi	removal_failed_after_restore	Tolvane-fails.msi	4 01000000	gone	a removal made to fail after the restore: the 0 and the record back, then removed
between	4 01000000	nothing_before	Tolvane.msi	driver_key_deleted	Tolvane.msi	no key	$recorded_one	the driver's key deleted before the removal: the removal ends 0, no key created, the record kept
between	4 01000000	nothing_before	Tolvane.msi	restore_refused	Tolvane.msi	4 00000000	$recorded_one	the driver's key refusing writes: the removal ends 0, the value stays, the record kept
records	4 01000000	nothing_before	Tolvane.msi	record_edited	Tolvane.msi	4 00000000	${kRecordValuePrefix}4:0100000	the record edited by hand (an odd number of digits): unknown, the value left alone, the record kept
records	4 01000000	nothing_before	Tolvane.msi	record_in_upper_case	Tolvane.msi	4 00000000	${kRecordValuePrefix}4:0A000000	the record edited by hand (upper-case digits): the value left alone, the record kept
records	4 01000000	nothing_before	Tolvane.msi	record_unterminated	Tolvane.msi	4 01000000	gone	the record stored without its terminator: read as the text it holds, the setting back
records	4 01000000	nothing_before	Tolvane.msi	record_says_no_driver_key	Tolvane.msi	4 00000000	gone	the record says no driver key, over a driver's key with Tolvane's 0: the value left alone
records	4 01000000	nothing_before	Tolvane.msi	record_unreadable	Tolvane.msi	4 00000000	$recorded_one and the choice	the record's key refusing every reader: the removal ends 0, the value left alone, the record kept
records	4 01000000	nothing_before	Tolvane.msi	edited_through_later_runs	Tolvane-next.msi	4 00000000	${kRecordValuePrefix}4:0100000	an edited record through a second install, a repair and an upgrade: kept by each, and by the removal
leftovers	4 00000000	record_left	Tolvane.msi	as_it_ran	Tolvane.msi	4 01000000	gone	a first install over Tolvane's 0 takes a record left before: its setting back at the removal
leftovers	4 02000000	record_left	Tolvane.msi	as_it_ran	Tolvane.msi	4 02000000	gone	a first install over another value records that value, not the record left before
leftovers	4 00000000	edited_record_left	Tolvane.msi	as_it_ran	Tolvane.msi	4 00000000	${kRecordValuePrefix}4:0100000	a first install over an edited record left before keeps it, and so does the removal
leftovers	4 01000000	nothing_before	Tolvane-fails.msi	as_it_ran	Tolvane-fails.msi TOLVANE_TEST_FAIL=reading	4 00000000	$recorded_one	a removal whose reading fails: it ends 0, puts nothing back, and keeps the record
leftovers	4 01000000	nothing_before	Tolvane-fails.msi	as_it_ran	Tolvane-fails.msi TOLVANE_TEST_FAIL=no-reading	4 00000000	$recorded_one	a removal with no reading at all: the same
leftovers	4 01000000	nothing_before	Tolvane-fails.msi	as_it_ran	Tolvane-fails.msi TOLVANE_TEST_FAIL=value-unreadable	4 00000000	$recorded_one	a removal whose restore cannot read the value once the driver's key is open: it ends 0, and keeps the record"
echo "[there and back] each starting setting, installed, run as the task would, removed"
while IFS=$'\t' read -r row_part start before installed between removed end record name; do
  [ "$row_part" = "$part" ] || continue
  check "$name" there_and_back "$start" "$before" "$installed" "$between" "$removed" "$end" "$record"
  case "$name" in
    "a removal whose reading fails"* | "a removal with no reading"*)
      check "that removal says in the installer's log that it restored nothing" \
        log_says "the driver's setting left as it is (recorded: $recorded_one), the record with it: the setting was not read" ;;
    "the driver's key refusing writes"*)
      check "the refused restore is in the installer's log, with the setting recorded" \
        log_says "the driver's setting left as it is (recorded: $recorded_one): the restore was refused" ;;
    "a removal whose restore cannot read the value"*)
      check "that removal says in the installer's log that the value could not be read" \
        log_says "the driver's setting left as it is (recorded: $recorded_one): the setting cannot be read, error 1018; the record kept" ;;
  esac
done <<<"$ways"
nothing_installed >/dev/null

if [ "$part" = records ]; then
# Where the record's key refuses every reader, reg.exe cannot keep the choice
# there either: each later run fails, as an install must when it cannot keep
# its choice, and the record stays. (Wine then forgets the installed product,
# which Windows does not, so each starts from a first install of its own.)
later_run_keeps_unreadable() {  # PACKAGE [PROPERTY=VALUE...]
  nothing_installed && set_setting "4 01000000" && install "$msi" && run_as_the_task && record_unreadable || return 1
  ends_with_an_error msiexec /i "$@" && expect_setting "$tolvanes_zero" "after the failed run" &&
    [ "$(record_now)" = "$recorded_one" ] || { echo "the record: $(record_now)"; return 1; }
}
for step in "${later_runs[@]}"; do
  # shellcheck disable=SC2086 # a package and its properties
  check "a record nobody may read, through \"${step##*/}\": the run fails and keeps it" later_run_keeps_unreadable $step
done
nothing_installed >/dev/null
fi

if [ "$part" = leftovers ]; then

finished_later() {  # a refused restore, then the way back finished by an install and a removal
  nothing_installed && set_setting "4 01000000" && install "$msi" && run_as_the_task && restore_refused && remove "$msi" &&
    expect_setting "$tolvanes_zero" "after the refused restore" && run "$registry_tool" allow-writes "$kDeviceKeyPath" &&
    install "$msi" && [ "$(recorded)" = "$recorded_one" ] && run_as_the_task && remove "$msi" &&
    expect_setting "4 01000000" "after the second removal" && removed_cleanly
}
check "a restore refused, then allowed: an install and a removal put the setting back" finished_later

unreadable_left_fails_install() {  # its choice cannot be kept there: the install fails, the record stays
  nothing_installed && set_setting "4 01000000" && write_record "$recorded_one" &&
    run "$registry_tool" deny-reads "$record_key" || return 1
  ends_with_an_error msiexec /i "$msi" && expect_setting "4 01000000" "after the failed install" &&
    [ "$(record_now)" = "$recorded_one" ] && [ -z "$(installed_products)" ] || { echo "the record: $(record_now)"; return 1; }
}
check "a first install over a record nobody may read: it fails, and the record and the value stay" unreadable_left_fails_install

# A leftover the reading cannot read is never replaced: a failed first
# install leaves it as it was.
edited_left_through_failed_install() {
  nothing_installed && set_setting "$tolvanes_zero" && edited_record_left || return 1
  ends_with_an_error msiexec /i "$failing" TOLVANE_TEST_FAIL=install-end && expect_setting "$tolvanes_zero" "after the failed install" &&
    [ "$(record_now)" = "${kRecordValuePrefix}4:0100000" ] && [ -z "$(installed_products)" ] || { echo "the record: $(record_now)"; return 1; }
}
# The removal's rollback undoes only what the restore did: a value changed
# by hand before the restore, which the restore left alone, stays.
changed_during_failed_removal() {
  nothing_installed && set_setting "4 01000000" && install "$failing" && run_as_the_task || return 1
  ends_with_an_error msiexec /x "$failing" TOLVANE_TEST_FAIL=changed-in-removal && expect_setting "4 02000000" "after the failed removal" &&
    [ "$(recorded)" = "$recorded_one" ] || { echo "the record: $(record_now)"; return 1; }
}
check "an edited record left before, through a first install made to fail: kept as it was" edited_left_through_failed_install
check "a value changed by hand during a removal made to fail after the restore: the hand's value stays, the record is back" \
  changed_during_failed_removal
nothing_installed >/dev/null
fi

if [ "$part" = failures ]; then
# Each change whose failure must end the install, made to fail in turn:
# the install ends with an error, and the machine is as it was. (Windows
# ends such an install with 1603; Wine's installer says 1627 when the
# failing action runs a program.)
as_it_was_after_install() {  # SETTING RECORD KIND
  expect_setting "$1" "after the failed install" && [ "$(recorded)" = "$2" ] && [ "$(chosen)" = "$3" ] &&
    [ "$(stored_limit)" = "$(defined_limit "$3")" ] || { echo "record $(recorded), choice $(chosen), task limit $(stored_limit)"; return 1; }
}
first_install_fails() {  # POINT
  nothing_installed && set_setting "4 01000000" || return 1
  ends_with_an_error msiexec /i "$failing" TOLVANE_TEST_FAIL="$1" || return 1
  expect_setting "4 01000000" "after the failed install" && removed_cleanly
}
second_install_fails() {  # POINT: over the administrators task, with TASK=machine
  nothing_installed && set_setting "4 01000000" && install "$failing" TASK="$kAdministratorsTask" && run_as_the_task || return 1
  ends_with_an_error msiexec /i "$failing" TASK="$kMachineTask" TOLVANE_TEST_FAIL="$1" || return 1
  as_it_was_after_install "$tolvanes_zero" "$recorded_one" "$kAdministratorsTask" && remove "$failing" &&
    expect_setting "4 01000000" "after the removal" && removed_cleanly
}
echo "[failed changes] the record, the choice and the task's registration, each made to fail"
for point in record choice register; do
  check "a first install whose $point fails: an error, and nothing changed" first_install_fails "$point"
  check "a second install whose $point fails: an error, and the task, the choice, the record and the value as they were" second_install_fails "$point"
done

# Rollback disabled (DISABLEROLLBACK, as the DisableRollback policy sets it):
# an install is refused before anything changes; a removal goes through.
rollback_disabled() {
  nothing_installed && set_setting "4 01000000" || return 1
  exits_with $fatal_error msiexec /i "$msi" DISABLEROLLBACK=1 && expect_setting "4 01000000" "after the refused install" && removed_cleanly &&
    install "$msi" && run_as_the_task && remove "$msi" DISABLEROLLBACK=1 && expect_setting "4 01000000" "after the removal" &&
    removed_cleanly
}
check "rollback disabled: an install refused with nothing changed, a removal put the setting back" rollback_disabled
fi

checks_done
