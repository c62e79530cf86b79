#!/usr/bin/env bash
# Builds the release folder from this build tree (no rebuild), unsigned and
# signed with a throwaway certificate whose key is encrypted (its password
# from a file, then typed once on standard input), and checks what is in it:
# the files, their hashes, the unsigned bytes against the tests' own, the
# signatures, the packages through the package checker, the hand-made
# task's definitions through the task checker, and README.txt.
#   release_folder.sh SOURCE_DIR WORK_DIR PREFIX PACKAGES_DIR PACKAGE_CHECKER TASK_CHECKER
# PACKAGES_DIR is what package_build.sh left; PREFIX a Wine prefix that is up.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
work=$2
prefix=$3
packages=$4
package_checker=$5
task_checker=$6
release="$source_dir/scripts/release.sh"
rm -rf "$work"
mkdir -p "$work"
CHECK_LOG="$work/last.log"
. "$source_dir/tests/checks.sh"
run() { "$source_dir/scripts/wine.sh" run "$prefix" "$@"; }

version=$kVersionText
hand_made_task="$kTaskName by hand"
hand_made_exe="C:\\Program Files\\$hand_made_task\\tolvane.exe"
# What a release folder holds, and the package checker's argument for each package.
declare -A packages_chosen=(["Tolvane-$version.msi"]=given)
hand_made_definitions=()
for kind in "${kTaskKinds[@]}"; do
  packages_chosen["Tolvane-$version-$kind.msi"]=$kind
  hand_made_definitions+=("hand-made-$kind-task.xml")
done
expected_files=$(printf '%s\n' tolvane.exe "${!packages_chosen[@]}" "${hand_made_definitions[@]}" README.txt SHA256SUMS | sort)

folder_in() { find "$1" -mindepth 1 -maxdepth 1 -type d; }
made() {  # OUTPUT [release.sh options]: one release folder there
  bash "$release" --no-build --output "$@" && [ "$(folder_in "$1" | wc -l)" -eq 1 ]
}
holds_its_files() {  # FOLDER
  local found
  found=$(ls "$1" | sort)
  [ "$found" = "$expected_files" ] || { diff <(echo "$expected_files") <(echo "$found"); return 1; }
}
named_by_content() {  # FOLDER: the version and the unsigned package's hash
  local expected
  expected="Tolvane-$version-$(sha256sum "$packages/Tolvane.msi" | cut -c1-8)"
  echo "$(basename "$1"), expected $expected"
  [ "$(basename "$1")" = "$expected" ]
}
hashes_hold() {  # FOLDER: every file but the list itself listed, and each hash right
  local listed
  listed=$(grep -v '^#' "$1/SHA256SUMS" | sed 's/^[0-9a-f]*  //' | sort)
  [ "$listed" = "$(grep -vx SHA256SUMS <<<"$expected_files")" ] && (cd "$1" && grep -v '^#' SHA256SUMS | sha256sum -c --quiet -)
}
unsigned_hash() {  # FOLDER FILE: the hash the list gives for FILE's unsigned bytes
  sed -n "s/^# unsigned: \([0-9a-f]*\)  $2\$/\1/p" "$1/SHA256SUMS"
}
unsigned_are_the_tests() {  # FOLDER: the unsigned hashes are those of the bytes the tests check
  local name
  for name in "${!packages_chosen[@]}"; do
    [ "$(unsigned_hash "$1" "$name")" = "$(sha256sum "$packages/Tolvane${name#"Tolvane-$version"}" | cut -d' ' -f1)" ] ||
      { echo "$name"; return 1; }
  done
  [ "$(unsigned_hash "$1" tolvane.exe)" = "$(sha256sum "$source_dir/build/i686/tolvane.exe" | cut -d' ' -f1)" ] &&
    [ "$(unsigned_hash "$1" tolvane_setting.dll)" = "$(sha256sum "$source_dir/build/i686/tolvane_setting.dll" | cut -d' ' -f1)" ]
}
names_its_toolchain() {  # FOLDER
  local name
  for name in g++-mingw-w64-i686 mingw-w64-i686-dev binutils-mingw-w64-i686 "g++" wixl libgcab-1.0-0 osslsigncode; do
    grep -q "^# toolchain: $name [0-9]" "$1/SHA256SUMS" || { echo "no $name"; return 1; }
  done
  grep -q "^# Built on Debian [0-9]" "$1/SHA256SUMS" && grep -q "the compiler's variant: " "$1/SHA256SUMS"
}
packages_pass() {  # FOLDER
  local name
  for name in "${!packages_chosen[@]}"; do
    run "$package_checker" "$1/$name" "${packages_chosen[$name]}" >"$work/checker.log" 2>&1 || { cat "$work/checker.log"; return 1; }
  done
}
definitions_pass() {  # FOLDER
  local kind
  for kind in "${kTaskKinds[@]}"; do
    run "$task_checker" "$kind" "$1/hand-made-$kind-task.xml" "$hand_made_exe" "$hand_made_task" || return 1
  done
}
readme_holds() {  # FOLDER: CRLF lines, one screen, every file it names in the folder
  local text name
  text=$(sed '1s/^\xef\xbb\xbf//' "$1/README.txt")
  [ "$(grep -c $'\r$' <<<"$text")" -eq "$(wc -l <<<"$text")" ] || { echo "a line without CRLF"; return 1; }
  [ "$(wc -l <<<"$text")" -le 30 ] || { echo "longer than a screen"; return 1; }
  for name in $(grep -o '[A-Za-z0-9_.-]*\.\(msi\|exe\|xml\|txt\)\b' <<<"$text" | sort -u); do
    [ -e "$1/$name" ] || { echo "README.txt names $name, which is not in the folder"; return 1; }
  done
  grep -qF "$kWarningText" <<<"$text" && grep -q "Pellaris_AN" <<<"$text"
}

echo "[unsigned]"
check "release.sh --help answers and exits 0" bash "$release" --help
check "made" made "$work/unsigned"
unsigned=$(folder_in "$work/unsigned")
check "named by its version and content" named_by_content "$unsigned"
check "holds the exe, the three packages, the hand-made task's two definitions, README.txt and SHA256SUMS" holds_its_files "$unsigned"
check "every file's hash listed and right" hashes_hold "$unsigned"
check "the files are the very bytes the tests check" cmp "$unsigned/Tolvane-$version.msi" "$packages/Tolvane.msi"
check "the unsigned hashes are those of the tests' bytes" unsigned_are_the_tests "$unsigned"
check "the toolchain named from the package manager" names_its_toolchain "$unsigned"
check "each package passes the package checker" packages_pass "$unsigned"
check "the hand-made task's definitions pass the task checker, for their own folder and name" definitions_pass "$unsigned"
check "README.txt: CRLF, one screen, every file it names here, the message in Korean and in English" readme_holds "$unsigned"

echo "[signed] a throwaway certificate, its key encrypted"
password=throwaway-password
printf '%s' "$password" >"$work/password"
openssl req -x509 -newkey rsa:2048 -days 1 -subj "/CN=Tolvane release test" -passout "pass:$password" \
  -addext extendedKeyUsage=codeSigning -addext keyUsage=digitalSignature \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
signatures_verify() {  # FOLDER
  local file
  for file in tolvane.exe "${!packages_chosen[@]}"; do
    osslsigncode verify -CAfile "$work/cert.pem" -in "$1/$file" >/dev/null || { echo "$file"; return 1; }
  done
}
same_unsigned() {  # FOLDER: the unsigned hashes are the unsigned release's
  [ "$(grep '^# unsigned: ' "$1/SHA256SUMS")" = "$(grep '^# unsigned: ' "$unsigned/SHA256SUMS")" ]
}
check "made, the password from a file" made "$work/signed" --cert "$work/cert.pem" --key "$work/key.pem" --pass-file "$work/password"
signed=$(folder_in "$work/signed")
check "the same folder name as the unsigned release" [ "$(basename "$signed")" = "$(basename "$unsigned")" ]
check "holds the same files" holds_its_files "$signed"
check "the exe and each package signed, and verified" signatures_verify "$signed"
check "every file's hash listed and right" hashes_hold "$signed"
check "the unsigned bytes' hashes beside them, the unsigned release's" same_unsigned "$signed"
check "the signed packages pass the package checker" packages_pass "$signed"
typed_once() { printf '%s\n' "$password" | made "$work/typed" --cert "$work/cert.pem" --key "$work/key.pem"; }
check "made, the password read once from standard input for every signature" typed_once
check "refuses a certificate without its key" bash -c "! bash '$release' --no-build --output '$work/x' --cert '$work/cert.pem'"

checks_done
