#!/usr/bin/env bash
# Installs the packages in a fresh Wine prefix and checks the roll-out: the
# installed files, the task each choice registers, a run, a second install,
# repairs, upgrades and a downgrade, TASK given to an installed product, the
# packages that choose the task themselves, a refused choice, installs and a
# removal made to fail, and the removal. Runs where 32-bit code runs
# (scripts/x86.sh exec): the package is an x86 one, and the exe and the
# tools its actions run are 32-bit. What the removal puts back is
# package_way_back.sh's.
#   package_install.sh SOURCE_DIR PREFIX WORK_DIR PRODUCT_EXE SIGNED_EXE NEXT_RELEASE_EXE TASK_CHECKER
# WORK_DIR holds what package_build.sh left.
#
# Wine's task store keeps a registered task's description and most of its
# settings, not its triggers, principal or command; so the tests read the
# installed definitions with the task checker, and tell the two tasks apart
# in the store by their time limits. Wine does not run a task. Wine's
# installer rewrites a component's registry values in a maintenance run,
# which Windows does only when asked: the choice is kept by the package's
# own actions, and these tests see what those actions do.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
prefix=$2
work=$3
product_exe=$4
signed_exe=$5
next_exe=$6
task_checker=$7
wine="$source_dir/scripts/wine.sh"

. "$source_dir/tests/package_prefix.sh"
installed_once() {  # MSI: it, and nothing else, is installed
  local products
  products=$(installed_products)
  echo "installed: ${products:-none}"
  [ "$products" = "$(product_code "$1")" ]
}
registered_as() {  # KIND: the store holds that task, and the choice is kept
  echo "the store's task: limit ${time_limit[$1]:-?} expected, $(stored_limit) found; the choice kept: $(chosen)"
  [ -f "$task_in_store" ] && [ "$(stored_limit)" = "${time_limit[$1]}" ] && [ "$(chosen)" = "$1" ]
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

msi="$work/Tolvane.msi"
echo "[install] the default, the machine task"
check "msiexec /i ... /qn /norestart succeeds" msiexec /i "$msi"
check "installed: the product's bytes, unchanged; both definitions; the machine task registered" installed_as "$product_exe" "$kMachineTask"
check "listed once, under its product code" installed_once "$msi"
check "the installed definitions as designed, each for the installed exe" definitions_as_designed
check "the installed exe, run once, writes the value and exits 0" runs_once

echo "[install again] the same package, rebuilt"
check "succeeds" msiexec /i "$work/Tolvane-rebuilt.msi"
check "still the same bytes, still the machine task" installed_as "$product_exe" "$kMachineTask"
check "still listed once" installed_once "$msi"

echo "[repair] after a definition and the task were deleted by hand"
setup "broken by hand" break_installation
check "what msiexec /fa runs succeeds" msiexec /i "$msi" "${repair[@]}"
check "the definition back, the machine task registered again" installed_as "$product_exe" "$kMachineTask"

echo "[upgrade] the same version, other content: the signed exe"
check "succeeds" msiexec /i "$work/Tolvane-signed.msi"
check "the signed exe in place, still the machine task" installed_as "$signed_exe" "$kMachineTask"
check "only the new product listed" installed_once "$work/Tolvane-signed.msi"

echo "[uninstall]"
check "msiexec /x ... succeeds" msiexec /x "$work/Tolvane-signed.msi"
check "no exe, no definitions, no folder, no task, no product, no key of its own left" nothing_left

echo "[TASK on an installed product] a second install, a repair and upgrades"
check "installed with TASK=administrators" msiexec /i "$msi" TASK="$kAdministratorsTask"
check "the administrators task registered" installed_as "$product_exe" "$kAdministratorsTask"
check "a second install without TASK keeps the choice" msiexec /i "$msi"
check "still the administrators task" registered_as "$kAdministratorsTask"
check "a second install with TASK=machine" msiexec /i "$msi" TASK="$kMachineTask"
check "now the machine task, and the choice kept" registered_as "$kMachineTask"
check "a repair without TASK keeps it" msiexec /i "$msi" "${repair[@]}"
check "still the machine task" registered_as "$kMachineTask"
check "a repair with TASK=administrators" msiexec /i "$msi" "${repair[@]}" TASK="$kAdministratorsTask"
check "now the administrators task, and the choice kept" registered_as "$kAdministratorsTask"
check "the signed build upgrades with TASK=machine" msiexec /i "$work/Tolvane-signed.msi" TASK="$kMachineTask"
check "now the machine task, and the choice kept" registered_as "$kMachineTask"
check "the next release upgrades without TASK" msiexec /i "$work/Tolvane-next.msi"
check "the next release in place, still the machine task" installed_as "$next_exe" "$kMachineTask"
check "only the next release listed" installed_once "$work/Tolvane-next.msi"

echo "[downgrade] the earlier release over the next"
check "refused with $fatal_error" exits_with $fatal_error msiexec /i "$msi"
check "the next release still in place, its task still registered" installed_as "$next_exe" "$kMachineTask"
check "still only the next release listed" installed_once "$work/Tolvane-next.msi"
check "removed" msiexec /x "$work/Tolvane-next.msi"
check "nothing left" nothing_left

# Group Policy passes no property: each of these packages chooses its task.
echo "[Group Policy] the packages that choose the task themselves"
setup "the product's package installed, without TASK" msiexec /i "$msi"
check "the machine task" registered_as "$kMachineTask"
check "Tolvane-administrators.msi upgrades it, without TASK" msiexec /i "$work/Tolvane-administrators.msi"
check "now the administrators task, and only it listed" registered_and_listed "$kAdministratorsTask" "$work/Tolvane-administrators.msi"
check "its repair keeps the administrators task" msiexec /i "$work/Tolvane-administrators.msi" "${repair[@]}"
check "still the administrators task" registered_as "$kAdministratorsTask"
check "Tolvane-machine.msi switches it back" msiexec /i "$work/Tolvane-machine.msi"
check "now the machine task, and only it listed" registered_and_listed "$kMachineTask" "$work/Tolvane-machine.msi"
check "removed" msiexec /x "$work/Tolvane-machine.msi"
check "nothing left" nothing_left

echo "[refused choice] TASK=bogus"
check "refused with $fatal_error" exits_with $fatal_error msiexec /i "$msi" TASK=bogus
check "nothing installed, nothing registered" nothing_left

failing="$work/Tolvane-fails.msi"
echo "[failed install] made to fail after the task was registered"
check "fails" fails msiexec /i "$failing" TOLVANE_TEST_FAIL=install-end
check "rolled back: no files, no task, no choice, no product" nothing_left

echo "[failed second install] TASK=machine over administrators, made to fail after the task was registered"
setup "installed, TASK=administrators" msiexec /i "$failing" TASK="$kAdministratorsTask"
check "the second install fails" fails msiexec /i "$failing" TASK="$kMachineTask" TOLVANE_TEST_FAIL=install-end
check "rolled back: the administrators task and the choice back" installed_as "$product_exe" "$kAdministratorsTask"
check "removed" msiexec /x "$failing"
check "nothing left" nothing_left

# Wine's rollback of a removal cannot put back removed files, nor the
# product's entry in the list of installed programs: a failure after the
# files' removal is on the pilot list. It does run the rollback partners of
# the task's deletion and the choice's.
echo "[failed removal] made to fail right after the task, the choice and the record were deleted"
setup "installed, TASK=administrators" msiexec /i "$failing" TASK="$kAdministratorsTask"
check "the removal fails" fails msiexec /x "$failing" TOLVANE_TEST_FAIL=after-deletion
check "rolled back: the administrators task and the choice back" registered_as "$kAdministratorsTask"
check "a removal that is not made to fail then succeeds" msiexec /x "$failing"
check "nothing left" nothing_left

echo "[uninstall after the task was deleted by hand]"
setup "installed again" msiexec /i "$msi"
setup "task deleted by hand" remove_task_by_hand
check "msiexec /x ... still succeeds" msiexec /x "$msi"
check "nothing left" nothing_left

checks_done
