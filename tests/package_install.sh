#!/usr/bin/env bash
# Installs the package in a fresh Wine prefix and checks the roll-out: the
# installed exe, the logon task, a run, a second install, an upgrade, and
# the removal. Runs where 32-bit code runs (scripts/x86.sh exec): the
# package is an x86 one, and its custom actions and the exe are 32-bit.
#   package_install.sh SOURCE_DIR PREFIX WORK_DIR PRODUCT_EXE SIGNED_EXE TASK_CHECKER
# WORK_DIR holds Tolvane.msi and Tolvane-signed.msi (package_build.sh).
set -euo pipefail
source_dir=$(cd "$1" && pwd)
prefix=$2
work=$3
product_exe=$4
signed_exe=$5
task_checker=$6
wine="$source_dir/scripts/wine.sh"
msi="$work/Tolvane.msi"
signed_msi="$work/Tolvane-signed.msi"

"$wine" up "$prefix" >/dev/null
trap '"$wine" down "$prefix" >/dev/null' EXIT
prefix=$(cd "$prefix" && pwd)

# A 32-bit package on 64-bit Windows: [ProgramFilesFolder] is the 32-bit one.
installed_dir="$prefix/drive_c/Program Files (x86)/Tolvane"
installed_exe_windows='C:\Program Files (x86)\Tolvane\tolvane.exe'
task_in_store="$prefix/drive_c/windows/system32/tasks/Tolvane"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
device_key='HKLM\SYSTEM\CurrentControlSet\services\iaStorA\Parameters\Device'
value=Controller0Phy1ANEnable

CHECK_LOG="$work/last.log"
. "$source_dir/tests/checks.sh"
run() { "$wine" run "$prefix" "$@"; }
msiexec() { run msiexec "$@" /qn; }
product_code() { msiinfo export "$1" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p'; }
# The products Windows Installer lists as installed, in the 32-bit view.
installed_products() { run reg query "$uninstall_key" /reg:32 2>/dev/null | tr -d '\r' | sed -n 's/.*\\\({[^}]*}\)$/\1/p'; }
installed_once() {  # MSI: it, and nothing else, is installed
  local products
  products=$(installed_products)
  echo "installed: ${products:-none}"
  [ "$products" = "$(product_code "$1")" ]
}
definition_as_designed() {
  run "$task_checker" "$installed_dir/tolvane-task.xml" "$installed_exe_windows"
}
registered() { [ -f "$task_in_store" ]; }
installed_as() {  # EXE: the installed exe is its bytes, the task registered
  cmp "$installed_dir/tolvane.exe" "$1" && registered
}
runs_once() {
  run reg add "$device_key" /v "$value" /t REG_DWORD /d 1 /f >/dev/null 2>&1
  local code=0
  run "$installed_exe_windows" || code=$?
  echo "exit code $code"
  [ "$code" -eq 0 ] && run reg query "$device_key" /v "$value" | tr -d '\r' | grep -q "REG_DWORD *0x0$"
}
nothing_left() {
  [ ! -e "$installed_dir" ] && ! registered && [ -z "$(installed_products)" ]
}
remove_task_by_hand() { run schtasks /Delete /TN Tolvane /F; }

echo "[install] $(basename "$msi") in a fresh prefix"
check "msiexec /i ... /qn succeeds" msiexec /i "$msi"
check "installed: the product's bytes, unchanged; the task \"Tolvane\" registered" installed_as "$product_exe"
check "listed once, under its product code" installed_once "$msi"
check "the installed definition: logon, Administrators, highest, one at a time, the installed exe" definition_as_designed
check "the installed exe, run once, writes the value and exits 0" runs_once

echo "[install again]"
check "msiexec /i ... /qn succeeds again" msiexec /i "$msi"
check "still the same bytes, the task still registered" installed_as "$product_exe"
check "still listed once" installed_once "$msi"

echo "[upgrade] the same version around the signed exe"
check "msiexec /i ... /qn succeeds" msiexec /i "$signed_msi"
check "the signed exe in place, the task still registered" installed_as "$signed_exe"
check "only the new product listed" installed_once "$signed_msi"

echo "[uninstall]"
check "msiexec /x ... /qn succeeds" msiexec /x "$signed_msi"
check "no exe, no definition, no folder, no task, no product left" nothing_left

echo "[uninstall after the task was deleted by hand]"
check "installed again" msiexec /i "$msi"
check "task deleted by hand" remove_task_by_hand
check "msiexec /x ... /qn still succeeds" msiexec /x "$msi"
check "nothing left" nothing_left

checks_done
