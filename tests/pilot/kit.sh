#!/usr/bin/env bash
# The pilot's kit, as tests/pilot/write_kit.sh writes it from this build
# tree: the files its list names, the i686 pilot, the very packages the
# package tests check, the fault package's points, the README's points,
# and no release folder.
#   tests/pilot/kit.sh --source-dir SOURCE_DIR --work WORK_DIR --packages PACKAGES
# PACKAGES is what tests/package/build.sh left (its Tolvane.msi, built from the
# same tree).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/options.sh"
test_options source-dir work packages -- "$@"
source_dir=$(cd "$source_dir" && pwd)
kit_script="$source_dir/tests/pilot/write_kit.sh"
rm -rf "$work"
mkdir -p "$work"
CHECK_LOG="$work/last.log"
. "$source_dir/tests/common/checks.sh"
kit="$work/kit"

echo "[kit] written from the build tree, no test run"
check "written" bash "$kit_script" --output "$kit"
holds_its_files() {  # the files of its list, files.txt (CRLF lines), and nothing else
  ! grep -qv $'\r$' "$kit/files.txt" || { echo "a line of files.txt without CR"; return 1; }
  diff <(tr -d '\r' <"$kit/files.txt" | LC_ALL=C sort) <(LC_ALL=C ls "$kit")
}
check "holds the files its files.txt lists, nothing else" holds_its_files
# The PE header's machine field: 0x14c for x86 (i386).
machine_of() { local at; at=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' '); od -An -tx2 -j$((at + 4)) -N2 "$1" | tr -d ' '; }
check "the pilot is the 32-bit build" [ "$(machine_of "$kit/pilot.exe")" = 014c ]
check "the pilot is the build tree's own" cmp "$kit/pilot.exe" "$source_dir/build/i686/tests/tolvane_pilot.exe"
check "Tolvane.msi is the very package the package tests check" cmp "$kit/Tolvane.msi" "$packages/Tolvane.msi"
check "Tolvane-next.msi is the tests' next release" cmp "$kit/Tolvane-next.msi" "$packages/Tolvane-next.msi"
check "Tolvane-fails.msi is the tests' fault package, made by the same code" cmp "$kit/Tolvane-fails.msi" "$packages/Tolvane-fails.msi"
check "Tolvane-next-fails.msi is the tests' failing next release" cmp "$kit/Tolvane-next-fails.msi" "$packages/Tolvane-next-fails.msi"
check "tolvane.exe is the build tree's, the exe in Tolvane.msi" cmp "$kit/tolvane.exe" "$source_dir/build/i686/tolvane.exe"
readme_says() {  # TEXT...
  local text
  for text in "$@"; do
    grep -qF -- "$text" "$kit/README.txt" || { echo "README.txt does not say: $text"; return 1; }
  done
  ! grep -qv $'\r$' "$kit/README.txt" || { echo "a line without CR"; return 1; }
}
names_its_files() {  # README.txt's "What is in this folder" names each file of the list
  local file
  while IFS= read -r file; do
    grep -q "^  ${file//./\\.} " "$kit/README.txt" || { echo "README.txt does not name $file"; return 1; }
  done < <(tr -d '\r' <"$kit/files.txt")
}
check "README.txt names each file of the list" names_its_files
check "README.txt (CRLF): a test machine only, a local disk, unblocking, an elevated prompt, the flag, what it puts back, how long, the report, a refusal" \
  readme_says "TEST MACHINE ONLY" "local disk" "Unblock-File" "Run as" "--test-machine" "--restore" "puts back" "How long" \
    "pilot-report\\report.txt" "not-started.txt"
check "refuses a release folder's name for the kit" bash -c "! bash '$kit_script' --output '$work/Tolvane-$kVersionText-0123abcd-unsigned'"
checks_done
