#!/usr/bin/env bash
# The behaviour groups are said once, in tests/facts.cmake (kBehaviourGroups):
# CMake makes their tests from it, and the harness is built with it, so its
# --list, which fails on a group of the facts that its table has no function
# for or a function the facts do not name, is the facts' list when it
# passes. Held to it here: docs/tests.md's "The behaviour groups", and the
# groups that CMake gives a file for Wine's trace (TRACED_GROUP...), which
# must be those that the harness's table says read the trace. Fails, naming
# each group that one of them lacks.
#   tests/harness/group_list.sh WINE_SH PREFIX HARNESS DOCS TRACED_GROUP...
set -euo pipefail
wine=$1
prefix=$2
harness=$3
docs=$4
shift 4
in_harness=$("$wine" run "$prefix" "$harness" --list | tr -d '\r' | sort) ||
  { echo "the harness's table and the facts' kBehaviourGroups differ (above)"; exit 1; }
# The first column of the table in that section: | `registry` | ... |
in_docs=$(awk '/^## /{ inside = ($0 == "## The behaviour groups") } inside' "$docs" |
          sed -n 's/^| `\([^`]*\)` |.*/\1/p' | sort)
traced_in_harness=$("$wine" run "$prefix" "$harness" --list-traced | tr -d '\r' | sort)
traced_in_cmake=$(printf '%s\n' "$@" | sort)

status=0
# Each name of either list missing from the other.
compare() {  # WHAT FIRST_PLACE FIRST_LIST SECOND_PLACE SECOND_LIST
  local name
  for name in $(printf '%s\n%s\n' "$3" "$5" | sort -u); do
    grep -qx -- "$name" <<<"$3" || { echo "$1 $name: not in $2"; status=1; }
    grep -qx -- "$name" <<<"$5" || { echo "$1 $name: not in $4"; status=1; }
  done
}
compare group "the facts (and the harness)" "$in_harness" docs/tests.md "$in_docs"
compare "trace group" "the harness's table as reading the trace" "$traced_in_harness" \
  "tests/CMakeLists.txt's trace files" "$traced_in_cmake"
[ "$status" -ne 0 ] ||
  echo "$(wc -l <<<"$in_harness") groups, the same in the facts, the harness and docs/tests.md; $(wc -w <<<"$traced_in_cmake") read Wine's trace, the same in the harness and CMake"
exit "$status"
