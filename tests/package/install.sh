#!/usr/bin/env bash
# Installs the packages in a fresh Wine prefix and checks the roll-out: the
# installed files, the task each choice registers, a run, a second install,
# repairs, upgrades and a downgrade, TASK given to an installed product, the
# packages that choose the task themselves, a refused choice, installs and a
# removal made to fail, and the removal. Runs where 32-bit code runs
# (scripts/x86.sh exec): the package is an x86 one, and the exe and the
# tools its actions run are 32-bit. What the removal puts back is
# tests/package/way_back.sh's.
#   tests/package/install.sh --source-dir SOURCE_DIR --prefix PREFIX --work WORK_DIR
#       --product-exe PRODUCT_EXE --signed-exe SIGNED_EXE --next-exe NEXT_RELEASE_EXE
#       --task-checker TASK_CHECKER
# WORK_DIR holds what tests/package/build.sh left.
#
# Wine's task store keeps a registered task's description and most of its
# settings, not its triggers, principal or command; so the tests read the
# installed definitions with the task checker, and tell the two tasks apart
# in the store by their time limits. Wine does not run a task. Wine's
# installer rewrites a component's registry values in a maintenance run,
# which Windows does only when asked: the choice is kept by the package's
# own actions, and these tests see what those actions do.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/options.sh"
test_options source-dir prefix work product-exe signed-exe next-exe task-checker -- "$@"
source_dir=$(cd "$source_dir" && pwd)
wine="$source_dir/scripts/wine.sh"
logs=$work
CHECK_LOG="$logs/last.log"
. "$source_dir/tests/common/checks.sh"
. "$source_dir/tests/common/prefix.sh"
prefix_up
trap prefix_down EXIT
installed_once() {  # MSI: it, and nothing else, is installed
  local products
  products=$(installed_products)
  echo "installed: ${products:-none}"
  [ "$products" = "$(product_code "$1")" ]
}
registered_as() {  # KIND: the store holds that task, and the choice is kept
  echo "the store's task: limit $(defined_limit "$1") expected, $(stored_limit) found; the choice kept: $(chosen)"
  [ -f "$task_in_store" ] && [ -n "$(stored_limit)" ] && [ "$(stored_limit)" = "$(defined_limit "$1")" ] && [ "$(chosen)" = "$1" ]
}
registered_and_listed() { registered_as "$1" && installed_once "$2"; }
installed_as() {  # EXE KIND: the installed exe is its bytes, both definitions beside it, the task KIND registered
  cmp "$installed_dir/tolvane.exe" "$1" && [ -f "$installed_dir/$kMachineTask-task.xml" ] &&
    [ -f "$installed_dir/$kAdministratorsTask-task.xml" ] && registered_as "$2"
}
definitions_as_designed() {
  local kind
  for kind in "${kTaskKinds[@]}"; do
    run "$task_checker" "$kind" "$installed_dir/$kind-task.xml" "$installed_exe_windows" || return 1
  done
}
runs_once() {
  run reg add "$device_key" /v "$value" /t REG_DWORD /d 1 /f >/dev/null 2>&1
  local code=0
  run "$installed_exe_windows" || code=$?
  echo "exit code $code"
  [ "$code" -eq 0 ] && run reg query "$device_key" /v "$value" | tr -d '\r' | grep -q "REG_DWORD *0x0$"
}
remove_task_by_hand() { run schtasks /Delete /TN "$kTaskName" /F; }
break_installation() { rm "$installed_dir/$kAdministratorsTask-task.xml" && remove_task_by_hand; }

# What Windows Installer runs for msiexec /fa: REINSTALL=ALL with
# REINSTALLMODE=a alone. Wine's msiexec /f does not reach the installer
# (for a package it looks for a product code, for a product code it has no
# code), so the tests say it in these properties.
repair=(REINSTALL=ALL REINSTALLMODE=a)

# What a row does, each to a package of WORK_DIR, with the properties given.
install() {  # MSI [PROPERTY=VALUE...]
  msiexec /i "$work/$1" "${@:2}" || { echo "the install of $1 failed"; return 1; }
}
repair() {  # MSI [PROPERTY=VALUE...]
  msiexec /i "$work/$1" "${repair[@]}" "${@:2}" || { echo "the repair of $1 failed"; return 1; }
}
remove() {  # MSI [PROPERTY=VALUE...]
  msiexec /x "$work/$1" "${@:2}" || { echo "the removal of $1 failed"; return 1; }
}
refused() {  # MSI [PROPERTY=VALUE...]: the install ends with the installer's fatal error
  exits_with $fatal_error msiexec /i "$work/$1" "${@:2}"
}
install_fails() {  # MSI [PROPERTY=VALUE...]
  ! msiexec /i "$work/$1" "${@:2}" || { echo "the install of $1 made to fail succeeded"; return 1; }
}
removal_fails() {  # MSI [PROPERTY=VALUE...]
  ! msiexec /x "$work/$1" "${@:2}" || { echo "the removal of $1 made to fail succeeded"; return 1; }
}
# The exes the rows name.
declare -A exe_named=([product]=$product_exe [signed]=$signed_exe [next]=$next_exe)
installed_exe_is() {  # NAME KIND
  installed_as "${exe_named[$1]}" "$2"
}
listed() { installed_once "$work/$1"; }  # MSI
registered_and_listed_as() { registered_as "$1" && listed "$2"; }  # KIND MSI

# A row: what is done, then what must hold after it. Each is a command and
# its words, split on spaces (no word holds one); "-" is nothing. No field
# is empty, since read takes a run of tabs as one.
step() {  # DONE HOLDS
  local -a done holds
  read -ra done <<<"$1"
  read -ra holds <<<"$2"
  if [ "$1" != - ]; then "${done[@]}" || return 1; fi
  if [ "$2" != - ]; then "${holds[@]}"; fi
}

machine=$kMachineTask administrators=$kAdministratorsTask
# "[...]" starts a part; else: check or set up | done | what must hold after | the row
rows="[install] the default, the machine task
check	install Tolvane.msi	installed_exe_is product $machine	msiexec /i ... /qn /norestart succeeds: the product's bytes, unchanged; both definitions; the machine task registered
check	-	listed Tolvane.msi	listed once, under its product code
check	-	definitions_as_designed	the installed definitions as designed, each for the installed exe
check	-	runs_once	the installed exe, run once, writes the value and exits 0
[install again] the same package, rebuilt
check	install Tolvane-rebuilt.msi	installed_exe_is product $machine	succeeds: still the same bytes, still the machine task
check	-	listed Tolvane.msi	still listed once
[repair] after a definition and the task were deleted by hand
setup	break_installation	-	broken by hand
check	repair Tolvane.msi	installed_exe_is product $machine	what msiexec /fa runs succeeds: the definition back, the machine task registered again
[upgrade] the same version, other content: the signed exe
check	install Tolvane-signed.msi	installed_exe_is signed $machine	succeeds: the signed exe in place, still the machine task
check	-	listed Tolvane-signed.msi	only the new product listed
[uninstall]
check	remove Tolvane-signed.msi	nothing_left	msiexec /x ... succeeds: no exe, no definitions, no folder, no task, no product, no key of its own left
[TASK on an installed product] a second install, a repair and upgrades
check	install Tolvane.msi TASK=$administrators	installed_exe_is product $administrators	installed with TASK=administrators: the administrators task registered
check	install Tolvane.msi	registered_as $administrators	a second install without TASK keeps the choice: still the administrators task
check	install Tolvane.msi TASK=$machine	registered_as $machine	a second install with TASK=machine: now the machine task, and the choice kept
check	repair Tolvane.msi	registered_as $machine	a repair without TASK keeps it: still the machine task
check	repair Tolvane.msi TASK=$administrators	registered_as $administrators	a repair with TASK=administrators: now the administrators task, and the choice kept
check	install Tolvane-signed.msi TASK=$machine	registered_as $machine	the signed build upgrades with TASK=machine: now the machine task, and the choice kept
check	install Tolvane-next.msi	installed_exe_is next $machine	the next release upgrades without TASK: in place, still the machine task
check	-	listed Tolvane-next.msi	only the next release listed
[downgrade] the earlier release over the next
check	refused Tolvane.msi	installed_exe_is next $machine	refused with $fatal_error: the next release still in place, its task still registered
check	-	listed Tolvane-next.msi	still only the next release listed
check	remove Tolvane-next.msi	nothing_left	removed: nothing left
[Group Policy] the packages that choose the task themselves (Group Policy passes no property)
check	install Tolvane.msi	registered_as $machine	the product's package installed, without TASK: the machine task
check	install Tolvane-administrators.msi	registered_and_listed_as $administrators Tolvane-administrators.msi	Tolvane-administrators.msi upgrades it, without TASK: now the administrators task, and only it listed
check	repair Tolvane-administrators.msi	registered_as $administrators	its repair keeps the administrators task
check	install Tolvane-machine.msi	registered_and_listed_as $machine Tolvane-machine.msi	Tolvane-machine.msi switches it back: now the machine task, and only it listed
check	remove Tolvane-machine.msi	nothing_left	removed: nothing left
[refused choice] TASK=bogus
check	refused Tolvane.msi TASK=bogus	nothing_left	refused with $fatal_error: nothing installed, nothing registered
[failed install] made to fail after the task was registered
check	install_fails Tolvane-fails.msi TOLVANE_TEST_FAIL=install-end	nothing_left	fails: rolled back, no files, no task, no choice, no product
[failed second install] TASK=machine over administrators, made to fail after the task was registered
setup	install Tolvane-fails.msi TASK=$administrators	-	installed, TASK=administrators
check	install_fails Tolvane-fails.msi TASK=$machine TOLVANE_TEST_FAIL=install-end	installed_exe_is product $administrators	the second install fails: rolled back, the administrators task and the choice back
check	remove Tolvane-fails.msi	nothing_left	removed: nothing left
[failed removal] made to fail right after the task, the choice and the record were deleted
setup	install Tolvane-fails.msi TASK=$administrators	-	installed, TASK=administrators
check	removal_fails Tolvane-fails.msi TOLVANE_TEST_FAIL=after-deletion	registered_as $administrators	the removal fails: rolled back, the administrators task and the choice back
check	remove Tolvane-fails.msi	nothing_left	a removal that is not made to fail then succeeds: nothing left
[uninstall after the task was deleted by hand]
setup	install Tolvane.msi	-	installed again
setup	remove_task_by_hand	-	task deleted by hand
check	remove Tolvane.msi	nothing_left	msiexec /x ... still succeeds: nothing left"
# Wine's rollback of a removal cannot put back removed files, nor the
# product's entry in the list of installed programs: a failure after the
# files' removal is the pilot's, on Windows. It does run the rollback partners of
# the task's deletion and the choice's, which the failed removal's row
# holds to.
while IFS=$'\t' read -r kind done holds name; do
  case $kind in
    \[*) echo "$kind" ;;
    check | setup) "$kind" "$name" step "$done" "$holds" ;;
    *) echo "a row of no kind: $kind"; exit 1 ;;
  esac
done <<<"$rows"

checks_done
