#!/usr/bin/env bash
# The behaviour groups are said once, in tests/facts.cmake (kBehaviourGroups),
# which CMake's tests follow; the harness binds each to its function and
# lists those it can run (failing on a group of the facts without one, or a
# function the facts do not name), and docs/tests.md's "The behaviour
# groups" tells a reader. Fails, naming each group that one of them lacks.
#   group_list.sh WINE_SH PREFIX HARNESS DOCS GROUP...
set -euo pipefail
wine=$1
prefix=$2
harness=$3
docs=$4
shift 4
in_harness=$("$wine" run "$prefix" "$harness" --list | tr -d '\r' | sort)
in_cmake=$(printf '%s\n' "$@" | sort)
# The first column of the table in that section: | `registry` | ... |
in_docs=$(awk '/^## /{ inside = ($0 == "## The behaviour groups") } inside' "$docs" |
          sed -n 's/^| `\([^`]*\)` |.*/\1/p' | sort)
status=0
for place in harness cmake docs; do
  declare -n listed="in_$place"
  for group in $(printf '%s\n%s\n%s\n' "$in_harness" "$in_cmake" "$in_docs" | sort -u); do
    grep -qx -- "$group" <<<"$listed" || { echo "group $group: not in the $place list"; status=1; }
  done
done
[ "$status" -ne 0 ] || echo "$(wc -l <<<"$in_harness") groups, the same in the harness, CMake and docs/tests.md"
exit "$status"
