#!/usr/bin/env bash
# The programs the harness needs in its lane's tests folder are said twice:
# by CMake, which builds them (tolvane_harness_build and the probe's
# pieces), and by the harness's kTestsFolder. Fails, naming each file one
# of them lacks: a test build the harness has no row for would be built and
# never run, and a row CMake builds nothing for fails every group.
#   tests/harness/programs.sh WINE_SH PREFIX HARNESS FILE...
set -euo pipefail
wine=$1
prefix=$2
harness=$3
shift 3
in_harness=$("$wine" run "$prefix" "$harness" --list-programs | tr -d '\r' | sort)
in_cmake=$(printf '%s\n' "$@" | sort)
status=0
for file in $(printf '%s\n%s\n' "$in_harness" "$in_cmake" | sort -u); do
  grep -qx -- "$file" <<<"$in_harness" || { echo "$file: built by CMake, no row in the harness's kTestsFolder"; status=1; }
  grep -qx -- "$file" <<<"$in_cmake" || { echo "$file: a row in the harness's kTestsFolder, not built by CMake"; status=1; }
done
[ "$status" -ne 0 ] || echo "$(wc -l <<<"$in_harness") programs, the same in CMake and the harness"
exit "$status"
