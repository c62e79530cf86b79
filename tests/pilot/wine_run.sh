#!/usr/bin/env bash
# The pilot in a fresh Wine prefix of its own, on the packages that the
# install tests install (tests/package/build.sh's installable/): its report
# held to its own table of checks (--list-checks), line by line; the kit's
# 32-bit pilot; the stand-in for the scheduler's run made wrong; its
# refusals, its --restore, a run killed midway; and each kind of check it
# makes shown failing once on a package made wrong for it, the walk going
# on past it. Runs where 32-bit code runs (scripts/x86.sh exec): the
# installed tolvane.exe is 32-bit.
#   tests/pilot/wine_run.sh --source-dir SOURCE_DIR --prefix PREFIX --packages PACKAGES
#       --work WORK_DIR --pilot PILOT --registry-tool REGISTRY_TOOL --package-actions ACTIONS_DLL
#       --package-actions-x86-64 ACTIONS_DLL_X86_64 --failing-exe FAILING_EXE
#       --product-exe PRODUCT_EXE --kit-pilot KIT_PILOT --own-expansion-pilot OWN_EXPANSION_PILOT
# PACKAGES is tests/package/build.sh's WORK_DIR; PILOT the pilot program
# (the x86_64 build); REGISTRY_TOOL tolvane_registry_value; ACTIONS_DLL and
# its x86_64 twin the custom actions that the packages are built around
# (installable/ holds the twin's where 32-bit code runs emulated);
# FAILING_EXE a test build of the exe that ends with an error
# (tolvane_no_template: no worker); PRODUCT_EXE the exe the packages hold,
# for the hand-made task; KIT_PILOT the kit's pilot (the i686 build);
# OWN_EXPANSION_PILOT that pilot made wrong (tolvane_pilot_own_expansion).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/options.sh"
test_options source-dir prefix packages work pilot registry-tool package-actions package-actions-x86-64 failing-exe product-exe kit-pilot own-expansion-pilot -- "$@"
source_dir=$(cd "$source_dir" && pwd)
wine="$source_dir/scripts/wine.sh"
rm -rf "$work"
mkdir -p "$work"
logs="$work/logs"
CHECK_LOG="$logs/last.log"
. "$source_dir/tests/common/checks.sh"
. "$source_dir/tests/common/prefix.sh"
prefix_up
trap prefix_down EXIT
installable="$packages/installable"
# tests/package/build.sh links installable/ to its own folder where 32-bit code
# runs natively; elsewhere it holds copies around the x86_64 custom actions.
if [ -L "$installable" ]; then
  natively=yes
  how="natively: the packages themselves"
else
  natively=
  how="emulated: the installable copies, around the x86_64 custom actions"
  package_actions=$package_actions_x86_64
fi

# The pilot's folder, its kit as tests/pilot/write_kit.sh writes it, around
# the packages that the install tests install.
kit="$work/kit"
kit_files() { bash "$source_dir/tests/pilot/write_kit.sh" --packages "$installable" --output "$1" >/dev/null; }  # FOLDER
kit_files "$kit"

wine_version() { { command -v wine64 >/dev/null && wine64 --version; } || /usr/lib/wine/wine64 --version; }
echo "where it ran: $(wine_version), a 64-bit prefix ($prefix)," \
  "32-bit code runs $how, in $installable"

# The pilot's own table: each check's name and, where Wine cannot show it,
# why. What the report must hold is read from it, never restated here.
list="$work/checks.tsv"
run "$pilot" --list-checks | tr -d '\r' >"$list"
names() { cut -f1 "$list"; }
reason_of() { awk -F'\t' -v name="$1" '$1 == name { print $2 }' "$list"; }  # NAME
rows=$(names | wc -l)
unshown=$(awk -F'\t' '$2 != ""' "$list" | wc -l)

# Runs a pilot on a packages folder; its report in REPORT/report.txt and
# its exit code in REPORT/exit.
pilot_run() {  # PILOT PACKAGES REPORT [ARGUMENTS...]
  local code=0
  mkdir -p "$3"
  run "$1" --test-machine --packages "$(winepath_of "$2")" --report "$(winepath_of "$3")" "${@:4}" >"$3/output.txt" 2>&1 || code=$?
  echo "$code" >"$3/exit"
  tr -d '\r' <"$3/output.txt" >"$3/output.lf"
}
# The report without its line ends' carriage returns. Searched as a whole
# text, never through a pipe into grep -q: grep would end at the first match,
# and pipefail would count the writer cut off as a failure.
report_of() { tr -d '\r' <"$1/report.txt"; }  # REPORT
verdict_of() {  # REPORT NAME: the verdict of that check, as its line ends
  report_of "$1" | grep -F "check \"$2\": " |
    sed 's/.*; \(passed\|FAILED\|not shown under Wine\)\( (.*)\)\{0,1\}$/\1/; s/^check "[^"]*": \(not reached\) (.*)$/\1/'
}
reported_names() { report_of "$1" | sed -n 's/^check "\([^"]*\)": .*/\1/p'; }  # REPORT
has_line() {  # REPORT TEXT: a line of the report begins so
  grep -q "^$2" <<<"$(report_of "$1")" || { echo "no line begins: $2"; return 1; }
}
# Every row of the table, once each, in its order: the walk's order.
every_row() { diff <(names) <(reported_names "$1"); }  # REPORT
# Each row passed, or was not shown under Wine with the table's reason.
rows_as_listed() {  # REPORT
  local name reason seen bad=0
  while IFS= read -r name; do
    reason=$(reason_of "$name")
    seen=$(verdict_of "$1" "$name")
    if [ -n "$reason" ]; then
      grep -qF "check \"$name\": expected shown; seen not shown; not shown under Wine ($reason)" <<<"$(report_of "$1")" ||
        { echo "\"$name\": $seen, not \"not shown under Wine ($reason)\""; bad=1; }
    elif [ "$seen" != passed ]; then
      echo "\"$name\": $seen"
      bad=1
    fi
  done < <(names)
  return $bad
}
setting() { run "$registry_tool" show "$kDeviceKeyPath" "$kPortValueName" | tr -d '\r'; }
starting_setting="4 07000000"
set_start() { run "$registry_tool" set "$kDeviceKeyPath" "$kPortValueName" $starting_setting && [ "$(setting)" = "$starting_setting" ]; }
put_back() {  # REPORT [SETTING]: the setting as it was, the state file gone, nothing installed or left
  local expected=${2:-$starting_setting}
  [ "$(setting)" = "$expected" ] && [ ! -e "$1/state.txt" ] && [ -z "$(installed_products)" ] &&
    ! run reg query "$choice_key" /reg:32 >/dev/null 2>&1 && [ ! -e "$prefix/drive_c/Program Files/Tolvane by hand" ] &&
    [ ! -f "$task_in_store" ] && [ ! -e "$installed_dir" ] ||
    { echo "after the run: setting $(setting), products $(installed_products)"; return 1; }
}

report="$work/release"
echo "[the release's packages] on a machine without the driver's key: every row reported, as the table says"
table_read() { [ "$rows" -gt 0 ] && [ "$unshown" -lt "$rows" ]; }
check "the table names its rows: $rows, $unshown of them not shown under Wine" table_read
setup "no driver key before the run, as on most machines" [ "$(setting)" = "no key" ]
setup "the pilot run on the release's packages" pilot_run "$pilot" "$kit" "$report"
sed 's/^/    | /' "$report/output.lf"
check "it ends with exit code 0" [ "$(cat "$report/exit")" = 0 ]
check "every row of --list-checks, once each, in the table's order" every_row "$report"
check "each row passed, or not shown under Wine with the table's reason" rows_as_listed "$report"
check "the report says the Windows version, build, edition, display language and bitness" \
  has_line "$report" "Windows [0-9]*\.[0-9]*, build [0-9.]*, edition .*, display language .*, 64-bit Windows, the pilot 64-bit$"
check "the report says it ran under Wine" has_line "$report" "under Wine "
machine_facts() {
  has_line "$report" "a restart pending before the run: none" && has_line "$report" "the scheduler's history before the run: " &&
    has_line "$report" "the driver's key before the run: 0 of its 3 keys there" &&
    has_line "$report" "the kit's files with the mark of the web: none"
}
check "the report opens with the machine's facts: a restart pending, the history, the driver's key made by the pilot, the mark of the web" \
  machine_facts
logs_kept() {  # each run's log named once in the report, and there
  local named=0 log
  while read -r log; do
    named=$((named + 1))
    [ -f "$report/$(basename "${log//\\//}")" ] || { echo "not kept: $log"; return 1; }
  done < <(report_of "$report" | sed -n 's/^log: //p')
  echo "$named logs named, $(ls "$report"/*.log | wc -l) kept"
  [ "$named" -gt 0 ] && [ "$named" = "$(ls "$report"/*.log | wc -l)" ]
}
check "the report names each run's verbose log, kept" logs_kept
check "its last line, the verdict: passed, every row counted" \
  [ "$(report_of "$report" | tail -n 1)" = "overall: passed ($rows checks, 0 failed, $unshown not shown under Wine, 0 not reached)" ]
check "the machine put back: no driver key, no state file, nothing installed" put_back "$report" "no key"

# The kit's own pilot, 32-bit: the whole walk where 32-bit code runs
# natively (the kit's packages carry the 32-bit custom actions, whose
# server dies under emulation); elsewhere the hand-made task's situation,
# which needs no installer. The stand-in runs the task's command from a
# 64-bit process, as the 64-bit service does, so the folder must be the one
# the service's %ProgramFiles% names.
kit32="$work/kit-pilot"
if [ -n "$natively" ]; then
  echo "[the kit's 32-bit pilot] the whole walk"
  setup "the kit's pilot run" pilot_run "$kit_pilot" "$kit" "$kit32"
  check "it ends with exit code 0" [ "$(cat "$kit32/exit")" = 0 ]
  check "every row of --list-checks, once each" every_row "$kit32"
  check "each row passed, or not shown under Wine with the table's reason" rows_as_listed "$kit32"
else
  echo "[the kit's 32-bit pilot] the hand-made task's situation (32-bit code runs emulated here)"
  setup "the kit's pilot run, --only \"the hand-made task\"" pilot_run "$kit_pilot" "$kit" "$kit32" --only "the hand-made task"
  sed 's/^/    | /' "$kit32/output.lf" | grep -F -e 'hand-made' -e overall
  check "it ends with exit code 0" [ "$(cat "$kit32/exit")" = 0 ]
  check "every row of --list-checks, once each" every_row "$kit32"
  hand_made_passed() {
    local name
    while IFS= read -r name; do
      case $name in
        "the hand-made task: "*) [ -n "$(reason_of "$name")" ] || [ "$(verdict_of "$kit32" "$name")" = passed ] || { echo "$name"; return 1; } ;;
        *) [ "$(verdict_of "$kit32" "$name")" = "not reached" ] || { echo "$name: $(verdict_of "$kit32" "$name")"; return 1; } ;;
      esac
    done < <(names)
  }
  check "the hand-made task's checks passed (its definition not shown), the others not reached" hand_made_passed
fi
check "its report says: the pilot 32-bit" has_line "$kit32" "Windows .*, 64-bit Windows, the pilot 32-bit$"
check "its exe in the 64-bit Program Files, where the service's %ProgramFiles% names it" \
  grep -qF 'made: C:\Program Files\Tolvane by hand\tolvane.exe; passed' "$kit32/report.txt"
check "the machine put back" put_back "$kit32" "no key"
echo "[made wrong] the 32-bit pilot that expands the folder as its own process sees %ProgramFiles%"
own="$work/own-expansion"
setup "the pilot made wrong, --only \"the hand-made task\"" pilot_run "$own_expansion_pilot" "$kit" "$own" --only "the hand-made task"
sed 's/^/    | /' "$own/output.lf" | grep -F -e 'FAILED' -e overall || true
own_fails() { [ "$(cat "$own/exit")" = 1 ] && [ "$(verdict_of "$own" "the hand-made task: its registration run")" = FAILED ]; }
check "exit code 1: \"the hand-made task: its registration run\" FAILED" own_fails
check "the machine put back" put_back "$own" "no key"

echo "[refusals] before anything changes, each said in the report folder too"
refused() {  # REPORT TEXT ARGUMENTS...: exit code 2, the reason said there and in not-started.txt, nothing changed
  local code=0 output
  output=$(run "$pilot" --packages "$(winepath_of "$kit")" --report "$(winepath_of "$1")" "${@:3}" 2>&1) || code=$?
  echo "$output"
  [ "$code" = 2 ] && grep -qF "$2" <<<"$output" && grep -qF "$2" "$1/not-started.txt" && [ "$(setting)" = "no key" ] &&
    [ -z "$(installed_products)" ]
}
mkdir -p "$work/refused"
check "without --test-machine" refused "$work/refused" "run it on a test machine only, with --test-machine"
check "a situation the table does not name" refused "$work/refused" "no situation is named \"nowhere\"" --test-machine --only nowhere
kit_files "$work/missing" && rm "$work/missing/Tolvane-fails.msi"
missing_package() {
  local code=0 output
  output=$(run "$pilot" --test-machine --packages "$(winepath_of "$work/missing")" --report "$(winepath_of "$work/missing/report")" 2>&1) ||
    code=$?
  echo "$output"
  [ "$code" = 2 ] && grep -qF "Tolvane-fails.msi is missing" <<<"$output" && grep -qF "Tolvane-fails.msi is missing" "$work/missing/report/not-started.txt"
}
check "a package missing from its folder" missing_package
# A state file as the pilot writes it: the driver's 3 keys there, no access
# list, the history not read, no rollback policy, the value 4 07000000.
left_state() { printf 'tolvane pilot state 3\n3\n-\n-1\n-\n4 07000000\n' >"$work/refused/state.txt"; }
setup "a state file left by an earlier run" left_state
check "a state file left: --restore first" refused "$work/refused" "run the pilot with --restore first" --test-machine

echo "[--restore] what a crashed run left, put back from its state file"
crashed_run() {  # a product installed, the value at Tolvane's 0 and the rollback policy set, as a run cut off would leave them
  run msiexec /i "$(winepath_of "$installable/Tolvane.msi")" /qn /norestart &&
    run "$registry_tool" set "$kDeviceKeyPath" "$kPortValueName" 4 00000000 &&
    run reg add 'HKLM\SOFTWARE\Policies\Microsoft\Windows\Installer' /v DisableRollback /t REG_DWORD /d 1 /f /reg:64 &&
    [ -n "$(installed_products)" ]
}
setup "a run cut off after its install and its policy" crashed_run
no_policy() { ! run reg query 'HKLM\SOFTWARE\Policies\Microsoft\Windows\Installer' /v DisableRollback /reg:64 >/dev/null 2>&1; }
restores() {
  run "$pilot" --restore --packages "$(winepath_of "$kit")" --report "$(winepath_of "$work/refused")" && put_back "$work/refused" && no_policy
}
check "--restore removes the product, puts the setting and the rollback policy back" restores
delete_keys() { run reg delete 'HKLM\SYSTEM\CurrentControlSet\services\iaStorA' /f /reg:64 >/dev/null && [ "$(setting)" = "no key" ]; }
setup "no driver key again" delete_keys

echo "[killed] the pilot ended hard midway, as a job's time limit ends it"
killed="$work/killed"
kill_midway() {  # starts the run, ends it once its first install is reported, and waits for it
  mkdir -p "$killed"
  run "$pilot" --test-machine --packages "$(winepath_of "$kit")" --report "$(winepath_of "$killed")" >"$killed/output.txt" 2>&1 &
  local started=$! waited=0
  until grep -qF 'check "over a value: installed"' "$killed/report.txt" 2>/dev/null; do
    sleep 0.2
    waited=$((waited + 1))
    [ "$waited" -lt 600 ] || { echo "no install reported in 120 s"; return 1; }
  done
  run taskkill /F /IM "$(basename "$pilot")"
  # A job's time limit ends the whole process tree, the stand-in's run of
  # the task with it (Wine's taskkill has no /T): no copy is left to hold
  # the installed exe while --restore removes it.
  run taskkill /F /IM "$(basename "$product_exe")" >/dev/null 2>&1 || true
  wait "$started" || true
}
setup "the run ended hard after its first install" kill_midway
cut_off() { grep -qF 'check "over a value: installed": ' "$killed/report.txt" && ! grep -q '^overall:' "$killed/report.txt"; }
check "its report is on disk up to then, with no verdict" cut_off
restores_killed() {
  run "$pilot" --restore --report "$(winepath_of "$killed")" --packages "$(winepath_of "$kit")" && put_back "$killed" "no key"
}
check "--restore then puts the machine back" restores_killed

# Each kind of check, failing on a package made wrong for it: the run ends
# FAILED (exit code 1) at that check, the machine put back. The first walks
# on to two later situations, to show that a failed check ends its
# situation, not the walk; the others walk only the situation the fault is
# in (--only: each situation starts from a known machine). The kinds: a
# value's restore, a run's result, a refusal, a task's definition (what
# Wine keeps of it), a rollback, the product's entry.
wrong_folder() {  # NAME: a copy of the release's packages to be made wrong
  rm -rf "$work/$1" && kit_files "$work/$1"
}
fails_at() {  # FOLDER NAME [ARGUMENTS...]: the pilot's run there fails at that check, and puts the machine back
  pilot_run "$pilot" "$work/$1" "$work/$1/report" "${@:3}" &&
    sed 's/^/    | /' "$work/$1/report/output.lf" | grep -E 'FAILED|overall' &&
    [ "$(cat "$work/$1/report/exit")" = 1 ] && [ "$(verdict_of "$work/$1/report" "$2")" = FAILED ] && put_back "$work/$1/report" "no key"
}
echo "[made wrong] each kind of check fails on a package made wrong for it"
no_restore() {  # the removal's restore of the setting never runs
  wrong_folder no-restore &&
    msibuild "$work/no-restore/Tolvane.msi" -q "UPDATE InstallExecuteSequence SET Condition = '0' WHERE Action = 'RestoreSetting'"
}
setup "a package whose removal does not restore the setting" no_restore
# Three situations: the first fails, and the walk goes on with the others.
check "a value's restore: \"over a value: the value back at the removal\" FAILED" fails_at no-restore \
  "over a value: the value back at the removal" --only "over a value" --only "over no value" --only "the hand-made task"
walked_on() {  # the situation's later check not reached, and each later situation walked from a known machine
  local later=$work/no-restore/report
  grep -qF 'check "over a value: nothing left": not reached (after the failed check "over a value: the value back at the removal")' \
    <<<"$(report_of "$later")" &&
    [ "$(verdict_of "$later" "over no value: from a known machine")" = passed ] &&
    [ "$(verdict_of "$later" "over no value: installed")" = passed ] &&
    [ "$(verdict_of "$later" "over no value: the value back at the removal")" = FAILED ] &&
    [ "$(verdict_of "$later" "the hand-made task: from a known machine")" = passed ] &&
    [ "$(verdict_of "$later" "the hand-made task: deleted, with its folder")" = passed ] &&
    every_row "$later" && ! grep -q 'not reached (the walk ended' <<<"$(report_of "$later")"
}
check "the walk goes on: its situation's later checks not reached, each later situation from a known machine" walked_on
no_write() {  # a package around an exe that ends with an error
  wrong_folder no-write &&
    bash "$source_dir/scripts/package.sh" --work "$work/no-write/stage" --output "$work/no-write/Tolvane.msi" --actions "$package_actions" \
      --exe "$failing_exe"
}
setup "a package around an exe that ends with an error (no worker)" no_write
check "a run's result: \"over a value: the registration run\" FAILED" \
  fails_at no-write "over a value: the registration run" --only "over a value"
no_task_refusal() {  # the launch condition that refuses a TASK of no kind taken out
  wrong_folder no-refusal &&
    msibuild "$work/no-refusal/Tolvane.msi" -q "DELETE FROM LaunchCondition WHERE Description = '$kTaskRefusedMessage'"
}
setup "a package that takes a TASK of no kind" no_task_refusal
check "a refusal: \"a bad TASK: refused\" FAILED" fails_at no-refusal "a bad TASK: refused" --only "over a value"

other_task() {  # the package that chooses the administrators task itself, as the release's
  wrong_folder other-task && cp "$installable/Tolvane-administrators.msi" "$work/other-task/Tolvane.msi"
}
setup "a package that registers the other task" other_task
check "a task's definition: \"over a value: the machine task registered, the setting recorded\" FAILED" \
  fails_at other-task "over a value: the machine task registered, the setting recorded" --only "over a value"
no_rollback() {  # the fault package's first install keeps its task when it fails
  wrong_folder no-rollback &&
    msibuild "$work/no-rollback/Tolvane-fails.msi" -q "UPDATE InstallExecuteSequence SET Condition = '0' WHERE Action = 'UndoRegisterTask'"
}
setup "a fault package whose failed first install keeps its task" no_rollback
check "a rollback: \"a first install failing at install-end: rolled back\" FAILED" \
  fails_at no-rollback "a first install failing at install-end: rolled back" --only "made to fail"

modify_offered() {  # the package that lets the installed programs offer Modify
  wrong_folder modify && msibuild "$work/modify/Tolvane.msi" -q "DELETE FROM Property WHERE Property = 'ARPNOMODIFY'"
}
setup "a package whose entry offers Modify" modify_offered
check "an installed product's entry: \"the installed programs offer no Modify\" FAILED" \
  fails_at modify "the installed programs offer no Modify" --only "over a value"

checks_done
