#!/usr/bin/env bash
# The way back, in a fresh Wine prefix: for each setting the driver may hold
# before the first install, install the product's package, run the
# installed exe as its task would (Wine runs no task), remove the package,
# and compare the value's type and bytes with what was there before. Then
# the removals that must leave the value alone, an upgrade in between, a
# removal made to fail after the restore, and installs made to fail at
# each change whose failure must end them. Runs where 32-bit code runs
# (scripts/x86.sh exec), as package_install.sh does.
#   package_way_back.sh SOURCE_DIR PREFIX WORK_DIR REGISTRY_TOOL
# WORK_DIR holds what package_build.sh left; REGISTRY_TOOL is
# tolvane_registry_value, which writes and shows a value exactly.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
prefix=$2
work=$3
registry_tool=$4
wine="$source_dir/scripts/wine.sh"
logs="$work/way-back"
. "$source_dir/tests/package_prefix.sh"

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
log_says() {  # TEXT: the last msiexec's log holds it
  grep -aqF "$1" "$logs/msiexec.log" || { echo "the installer's log does not say: $1"; return 1; }
}
removed_cleanly() { nothing_left || { echo "the package left something behind"; return 1; }; }

msi="$work/Tolvane.msi"
failing="$work/Tolvane-fails.msi"

# What happens between the run and the removal.
as_it_ran() { :; }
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
record_edited() {  # by hand, to a record that is none: it counts as unknown
  run reg add "$choice_key" /v "$kRecordValueName" /t REG_SZ /d "${kRecordValuePrefix}4:0100000" /f /reg:32 >/dev/null 2>&1
}

# One way there and back: set the starting setting, install INSTALLED, run,
# do BETWEEN, remove REMOVED, and expect END.
# A row that failed half-way may leave its product installed: the next row
# starts from a machine with nothing of Tolvane's, as its first install needs.
nothing_installed() {
  local code
  for code in $(installed_products); do
    run msiexec /x "$code" /qn /norestart >/dev/null 2>&1 || true
  done
  run "$registry_tool" allow-writes "$kDeviceKeyPath" >/dev/null 2>&1 || true
  run reg delete "$choice_key" /f /reg:32 >/dev/null 2>&1 || true
  [ -z "$(installed_products)" ]
}
there_and_back() {  # START BETWEEN END INSTALLED REMOVED
  local record
  nothing_installed || { echo "a product is still installed: $(installed_products)"; return 1; }
  set_setting "$1" || { echo "cannot set the setting \"$1\": $(setting)"; return 1; }
  install "$work/$4" || return 1
  record=$(recorded)
  echo "recorded: $record"
  [ -n "$record" ] && run_as_the_task && "$2" "$record" || return 1
  remove "$work/$5" && expect_setting "$3" "after the removal" && removed_cleanly
}

# starting setting | between the run and the removal | the setting after the removal | installed | removed | case
ways="4 01000000	as_it_ran	4 01000000	Tolvane.msi	Tolvane.msi	REG_DWORD 1
11 0100000000000000	as_it_ran	11 0100000000000000	Tolvane.msi	Tolvane.msi	REG_QWORD 1
1 31000000	as_it_ran	1 31000000	Tolvane.msi	Tolvane.msi	REG_SZ \"1\"
1 0000	as_it_ran	1 0000	Tolvane.msi	Tolvane.msi	an empty REG_SZ
1 	as_it_ran	1 	Tolvane.msi	Tolvane.msi	a REG_SZ of no bytes at all
1 230031000000	as_it_ran	1 230031000000	Tolvane.msi	Tolvane.msi	a REG_SZ \"#1\", which Windows Installer's own reading would take for a number
2 2500410025000000	as_it_ran	2 2500410025000000	Tolvane.msi	Tolvane.msi	REG_EXPAND_SZ \"%A%\"
7 61000000620000000000	as_it_ran	7 61000000620000000000	Tolvane.msi	Tolvane.msi	REG_MULTI_SZ \"a\" \"b\"
3 01ff00	as_it_ran	3 01ff00	Tolvane.msi	Tolvane.msi	REG_BINARY 01 ff 00
no value	as_it_ran	no value	Tolvane.msi	Tolvane.msi	no value: none again
no key	as_it_ran	no key	Tolvane.msi	Tolvane.msi	no driver key: left alone, none created
4 01000000	installed_again	4 01000000	Tolvane.msi	Tolvane.msi	a second install between: the first record kept, the first setting back
4 01000000	changed_by_hand	4 02000000	Tolvane.msi	Tolvane.msi	the value changed by hand before the removal: kept
4 01000000	record_edited	4 00000000	Tolvane.msi	Tolvane.msi	the record edited by hand before the removal: unknown, the value left alone
4 01000000	driver_key_deleted	no key	Tolvane.msi	Tolvane.msi	the driver's key deleted before the removal: the removal ends 0, no key created
4 01000000	upgraded	4 01000000	Tolvane.msi	Tolvane-next.msi	an upgrade to the next release between: the first setting back at the final removal
4 01000000	removal_failed_after_restore	4 01000000	Tolvane-fails.msi	Tolvane-fails.msi	a removal made to fail after the restore: the 0 and the record back, then removed
4 01000000	restore_refused	4 00000000	Tolvane.msi	Tolvane.msi	the driver's key refusing writes: the removal ends 0, the value stays"
echo "[there and back] each starting setting, installed, run as the task would, removed"
while IFS=$'\t' read -r start between end installed removed name; do
  check "$name" there_and_back "$start" "$between" "$end" "$installed" "$removed"
done <<<"$ways"
check "the refused restore is in the installer's log" log_says "the driver's setting left as it is: the restore was refused"
run "$registry_tool" allow-writes "$kDeviceKeyPath" >/dev/null

echo "[the record] kept in a form that keeps the bytes"
records_dword_one() {
  nothing_installed && set_setting "4 01000000" && install "$msi" && [ "$(recorded)" = ${kRecordValuePrefix}4:01000000 ] || { echo "recorded: $(recorded)"; return 1; }
}
check "a first install records REG_DWORD 1 as ${kRecordValuePrefix}4:01000000" records_dword_one
check "removed" remove "$msi"

# Each change whose failure must end the install, made to fail in turn:
# the install ends with an error, and the machine is as it was. (Windows
# ends such an install with 1603; Wine's installer says 1627 when the
# failing action runs a program.)
ends_with_an_error() {
  local code=0
  "$@" || code=$?
  echo "exit status $code"
  [ "$code" -ne 0 ]
}
as_it_was_after_install() {  # SETTING RECORD KIND
  expect_setting "$1" "after the failed install" && [ "$(recorded)" = "$2" ] && [ "$(chosen)" = "$3" ] &&
    [ "$(stored_limit)" = "${time_limit[$3]}" ] || { echo "record $(recorded), choice $(chosen), task limit $(stored_limit)"; return 1; }
}
first_install_fails() {  # POINT
  nothing_installed && set_setting "4 01000000" || return 1
  ends_with_an_error msiexec /i "$failing" TOLVANE_TEST_FAIL="$1" || return 1
  expect_setting "4 01000000" "after the failed install" && removed_cleanly
}
second_install_fails() {  # POINT: over the administrators task, with TASK=machine
  nothing_installed && set_setting "4 01000000" && install "$failing" TASK="$kAdministratorsTask" && run_as_the_task || return 1
  ends_with_an_error msiexec /i "$failing" TASK="$kMachineTask" TOLVANE_TEST_FAIL="$1" || return 1
  as_it_was_after_install "$tolvanes_zero" ${kRecordValuePrefix}4:01000000 "$kAdministratorsTask" && remove "$failing" &&
    expect_setting "4 01000000" "after the removal" && removed_cleanly
}
echo "[failed changes] the record, the choice and the task's registration, each made to fail"
for point in record choice register; do
  check "a first install whose $point fails: an error, and nothing changed" first_install_fails "$point"
  check "a second install whose $point fails: an error, and the task, the choice, the record and the value as they were" second_install_fails "$point"
done

checks_done
