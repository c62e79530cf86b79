# What the tests that install the package in a Wine prefix share: where the
# package puts things, and the commands that install and read them. Sourced
# after tests/common/checks.sh by a script that has set prefix (the
# prefix's folder), wine (scripts/wine.sh) and logs (the folder of msiexec's
# log); sourcing it starts nothing. The script starts the prefix and ends it
# itself:
#   prefix_up
#   trap prefix_down EXIT
prefix=$(realpath -m "$prefix")
prefix_up() { mkdir -p "$logs" && "$wine" up "$prefix" >/dev/null; }
prefix_down() { "$wine" down "$prefix" >/dev/null; }

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

# A 32-bit package on 64-bit Windows: [ProgramFilesFolder] is the 32-bit one.
installed_exe_windows=$kInstalledExe
installed_dir="$prefix/drive_c/$(dirname "$(tr '\\' / <<<"${kInstalledExe#C:\\}")")"
task_in_store="$prefix/drive_c/windows/system32/tasks/$kTaskName"
choice_key="HKLM\\$kChoiceKeyPath"
device_key="HKLM\\$kDeviceKeyPath"
value=$kPortValueName
run() { "$wine" run "$prefix" "$@"; }
# msiexec, quiet and never restarting; its log in $logs/msiexec.log.
msiexec() { run msiexec "$@" /qn /norestart /l*v "$(winepath_of "$logs/msiexec.log")"; }
winepath_of() { printf 'Z:%s' "${1//\//\\}"; }
fails() { ! "$@"; }
# A Windows exit code, as far as a Linux exit status holds it (its low byte).
exits_with() {  # CODE COMMAND...
  local code=0
  "${@:2}" || code=$?
  echo "exit status $code, expected $(($1 % 256)) for $1"
  [ "$code" -eq $(($1 % 256)) ]
}
fatal_error=1603
product_code() { msiinfo export "$1" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p'; }
# The products Windows Installer lists as installed, in the 32-bit view.
installed_products() { run reg query "$uninstall_key" /reg:32 2>/dev/null | tr -d '\r' | sed -n 's/.*\\\({[^}]*}\)$/\1/p'; }
# The time limit of a task definition (UTF-16), which tells the two kinds apart.
limit_in() { tr -d '\0' <"$1" 2>/dev/null | sed -n 's/.*<ExecutionTimeLimit>\(.*\)<\/ExecutionTimeLimit>.*/\1/p'; }  # FILE
# The task in the store's, and that of the definition of KIND the package
# installed (which the task checker holds to its kind's rules); nothing
# where there is none.
stored_limit() { limit_in "$task_in_store"; }
defined_limit() { [ -z "$1" ] || limit_in "$installed_dir/$1-task.xml"; }  # KIND
# The choice and the record of the driver's setting, kept in the 32-bit view.
kept_value() { run reg query "$choice_key" /v "$1" /reg:32 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_SZ *//p"; }
chosen() { kept_value "$kChoiceValueName"; }
recorded() { kept_value "$kRecordValueName"; }
# Nothing of the package's is left: no files, no task, no product, no key.
nothing_left() {
  [ ! -e "$installed_dir" ] && [ ! -f "$task_in_store" ] && [ -z "$(installed_products)" ] &&
    ! run reg query "$choice_key" /reg:32 >/dev/null 2>&1
}
