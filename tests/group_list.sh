#!/usr/bin/env bash
# The behaviour groups are said in three places: the harness's table (what
# can run), CMake's list (what ctest runs, one test a lane) and the table in
# docs/tests.md's "The behaviour groups" (what a reader is told). Fails,
# naming each group that one of them lacks.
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
