#!/usr/bin/env bash
# Writes the pilot's kit: a folder to copy to a Windows test machine, never
# the release folder. From one unsigned build tree (scripts/build.sh built
# it), without running the tests:
#   write_kit.sh [--output DIR] [--packages DIR]
#   write_kit.sh --help
# --output    the kit folder; build/pilot-kit by default
# --packages  take the four packages from DIR instead of building them (the
#             pilot's Wine run takes those the install tests install)
# The kit's README.txt says what each of its files is; its files.txt lists
# them for the pilot, which refuses to start where one is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/lib.sh"
answer_help "$@"

# The kit's files, each with what README.txt says of it. The four packages
# are around the unsigned exe; the fault packages fail where
# TOLVANE_TEST_FAIL says, as the package tests make them.
kit_files="pilot.exe	the pilot (32-bit: it runs on 64-bit and 32-bit Windows)
Tolvane.msi	the release's package, unsigned
Tolvane-next.msi	the next release, for the upgrade and the downgrade
Tolvane-fails.msi	Tolvane.msi made to fail where the pilot asks
Tolvane-next-fails.msi	Tolvane-next.msi made to fail, for a failed upgrade
tolvane.exe	the hand-made task's exe, as the release folder holds it
hand-made-machine-task.xml	its definition, as the release folder holds it
files.txt	the list of these files, which the pilot reads
README.txt	this file"
packages=(Tolvane.msi Tolvane-next.msi Tolvane-fails.msi Tolvane-next-fails.msi)

output="$root/build/pilot-kit" from=""
while [ $# -gt 0 ]; do
  case "$1" in
    --output) [ $# -ge 2 ] || usage; output=$(realpath -m "$2"); shift 2 ;;
    --packages) [ $# -ge 2 ] || usage; from=$(realpath -m "$2"); shift 2 ;;
    *) usage ;;
  esac
done

build="$root/build/i686"
pilot="$build/tests/tolvane_pilot.exe"
exe="$build/tolvane.exe"
next_exe="$build/tests/tolvane_next_release.exe"
actions="$build/tolvane_setting.dll"
failing_reading="$build/tests/tolvane_failing_reading.dll"
for file in "$pilot" "$exe" "$next_exe" "$actions" "$failing_reading"; do
  [ -f "$file" ] || fail "$file is missing: run scripts/build.sh first"
done
case "$output" in
  */Tolvane-*-unsigned | */Tolvane-*-signed) fail "$output is a release folder's name: the kit has a folder of its own" ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "$from" ]; then
  for package in "${packages[@]}"; do
    cp "$from/$package" "$work/" || fail "$from has no $package"
  done
else
  package() {  # OUTPUT EXE
    bash "$root/scripts/package.sh" --work "$work/stage-$(basename "$1" .msi)" --output "$work/$1" --actions "$actions" --exe "$2" >/dev/null
  }
  package Tolvane.msi "$exe"
  package Tolvane-next.msi "$next_exe"
  . "$root/tests/common/faults.sh"
  fault_package "$work/Tolvane.msi" "$work/Tolvane-fails.msi" "$fault_code_release" "$failing_reading" ||
    fail "the fault package could not be made"
  fault_package "$work/Tolvane-next.msi" "$work/Tolvane-next-fails.msi" "$fault_code_next" "$failing_reading" ||
    fail "the next release's fault package could not be made"
fi

rm -rf "$output"
mkdir -p "$output"
cp "$pilot" "$output/pilot.exe"
for package in "${packages[@]}"; do
  cp "$work/$package" "$output/"
done
cp "$exe" "$output/"
bash "$root/scripts/task_definition.sh" --hand-made machine "$output/hand-made-machine-task.xml"
# CRLF lines, as Windows' own tools write them.
cut -f1 <<<"$kit_files" | sed 's/$/\r/' >"$output/files.txt"
awk -F'\t' '{ printf "  %-*s  %s\r\n", (length($1) < 17 ? 17 : length($1)), $1, $2 }' <<<"$kit_files" >"$work/files"
sed -e "/^@FILES@\$/{r $work/files" -e 'd}' -e 's/$/\r/' "$root/tests/pilot/README.txt" >"$output/README.txt"
echo "pilot kit written: $output"
