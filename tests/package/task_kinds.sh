#!/usr/bin/env bash
# The kinds of task the product's scripts build (package/task-kinds.txt) are
# the tests' kTaskKinds, in the same order.
#   tests/package/task_kinds.sh --source-dir SOURCE_DIR
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/options.sh"
test_options source-dir -- "$@"
root=$(cd "$source_dir" && pwd)
CHECK_LOG=$(mktemp)
trap 'rm -f "$CHECK_LOG"' EXIT
. "$root/tests/common/checks.sh"
. "$root/scripts/task_kinds.sh"
same_kinds() {
  echo "package/task-kinds.txt: ${task_kinds[*]}; kTaskKinds: ${kTaskKinds[*]}"
  [ "${task_kinds[*]}" = "${kTaskKinds[*]}" ]
}
check "package/task-kinds.txt names the kinds of kTaskKinds" same_kinds
described() {
  local kind
  for kind in "${task_kinds[@]}"; do
    [ -n "${task_description[$kind]}" ] || { echo "$kind has no description"; return 1; }
  done
}
check "each kind says what its task is" described
checks_done
