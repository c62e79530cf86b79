#!/usr/bin/env bash
# The task checker refuses each fault of tests/fixtures/task-definition-faults.tsv,
# made in a definition that tests/package/build.sh staged, with the failures and
# the message the table gives, and passes the definition as staged.
#   tests/task_checker/refusals.sh --source-dir SOURCE_DIR --prefix PREFIX --stage STAGE_DIR
#       --checker TASK_CHECKER --work WORK_DIR
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/options.sh"
test_options source-dir prefix stage checker work -- "$@"
source_dir=$(cd "$source_dir" && pwd)
wine="$source_dir/scripts/wine.sh"
mkdir -p "$work"

CHECK_LOG="$work/last.log"
. "$source_dir/tests/common/checks.sh"
installed_exe=$kInstalledExe

# The checker's failures (its exit code) and what it printed.
checked() {  # KIND DEFINITION FAILURES MESSAGE
  local code=0
  "$wine" run "$prefix" "$checker" "$1" "$2" "$installed_exe" >"$work/out.txt" 2>&1 || code=$?
  cat "$work/out.txt"
  [ "$code" -eq "$3" ] && { [ -z "$4" ] || grep -qF -- "$4" "$work/out.txt"; }
}
edited() {  # DEFINITION EDIT OUTPUT: the definition, edited, in the scheduler's form
  { printf '\xff\xfe'; tail -c +3 "$1" | iconv -f UTF-16LE -t UTF-8 | tr -d '\r' | sed -e "$2" | sed 's/$/\r/' |
      iconv -f UTF-8 -t UTF-16LE; } >"$3" && ! cmp -s "$1" "$3"
}

refused() {  # KIND EDIT FAILURES MESSAGE FAULTY: the staged definition, edited, then checked
  edited "$stage/win64/$1-task.xml" "$2" "$5" && checked "$1" "$5" "$3" "$4"
}

echo "[task definitions]"
for kind in "${kTaskKinds[@]}"; do
  check "$kind: as staged, passes" checked "$kind" "$stage/win64/$kind-task.xml" 0 ""
done
number=0
while IFS=$'\t' read -r kind case edit expected message; do
  number=$((number + 1))
  check "$kind, $case: refused ($expected failed check(s))" refused "$kind" "$edit" "$expected" "$message" "$work/fault-$number.xml"
done < <(grep -v -e '^#' -e '^$' "$source_dir/tests/fixtures/task-definition-faults.tsv")
checks_done
