#!/usr/bin/env bash
# Builds the release folder from this build tree (no rebuild), unsigned and
# signed with a throwaway certificate whose key is encrypted (its password
# from a file, time-stamped by an authority of the test's own on the
# loopback; then typed once on standard input), and checks what is in it:
# the files, their hashes, the unsigned bytes against the tests' own, the
# signatures and time stamps (the custom actions' DLL inside each package
# included), the packages through the package checker and their icon and
# comments, the hand-made task's definitions through the task checker,
# README.txt, the HTML pages, and the packages page's codes against the
# packages' own.
#   tests/release/folder.sh --source-dir SOURCE_DIR --work WORK_DIR --prefix PREFIX
#       --packages PACKAGES_DIR --package-checker PACKAGE_CHECKER --task-checker TASK_CHECKER
#       --pilot PILOT
# PACKAGES_DIR is what tests/package/build.sh left; PREFIX a Wine prefix that is
# up; PILOT the pilot program that the pilot's kit carries (the i686 build).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/options.sh"
test_options source-dir work prefix packages package-checker task-checker pilot -- "$@"
source_dir=$(cd "$source_dir" && pwd)
release="$source_dir/scripts/release.sh"
rm -rf "$work"
mkdir -p "$work"
CHECK_LOG="$work/last.log"
. "$source_dir/tests/common/checks.sh"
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
pages=(rolling-out.html verifying-a-build.html what-a-run-reports.html packages.html)
expected_files=$(printf '%s\n' tolvane.exe "${!packages_chosen[@]}" "${hand_made_definitions[@]}" README.txt SHA256SUMS \
                 "${pages[@]}" | sort)
# Names that only the tests' packages and the maintainers' tools use: the
# test build's package names, the fault packages, the Linux commands.
test_only_names=(Tolvane.msi Tolvane-next Tolvane-fails Tolvane-rebuilt Tolvane-signed TOLVANE_TEST_FAIL
                 "bash scripts/" "build/" 'class="language-sh"')
for kind in "${kTaskKinds[@]}"; do
  test_only_names+=("Tolvane-$kind.msi")
done

folder_in() { find "$1" -mindepth 1 -maxdepth 1 -type d; }
# No file of the pilot's kit but the release's own, under any name: none of
# the folder's files has the bytes of the pilot or of a package that only
# the tests and the kit use.
no_kit_bytes() {  # FOLDER
  local file kit_file
  for file in "$1"/*; do
    for kit_file in "$pilot" "$packages"/Tolvane-next.msi "$packages"/Tolvane-fails.msi "$packages"/Tolvane-next-fails.msi; do
      ! cmp -s "$file" "$kit_file" || { echo "$(basename "$file") is $kit_file"; return 1; }
    done
  done
}
# A copy with the pilot beside the files fails both checks; one whose
# package is the fault package, under the release's own name, fails this one.
planted_refused() {  # FOLDER
  local copy="$work/planted"
  rm -rf "$copy" && cp -r "$1" "$copy" && cp "$pilot" "$copy/pilot.exe" || return 1
  ! holds_its_files "$copy" >/dev/null && ! no_kit_bytes "$copy" || { echo "the pilot planted went unseen"; return 1; }
  rm -rf "$copy" && cp -r "$1" "$copy" && cp "$packages/Tolvane-fails.msi" "$copy/Tolvane-$version.msi" || return 1
  holds_its_files "$copy" && ! no_kit_bytes "$copy" || { echo "the fault package planted went unseen"; return 1; }
}
made() {  # OUTPUT [release.sh options]: one release folder there
  bash "$release" --no-build --output "$@" && [ "$(folder_in "$1" | wc -l)" -eq 1 ]
}
holds_its_files() {  # FOLDER
  local found
  found=$(ls "$1" | sort)
  [ "$found" = "$expected_files" ] || { diff <(echo "$expected_files") <(echo "$found"); return 1; }
}
named_by_content() {  # FOLDER SIGNED|UNSIGNED: the version, the unsigned package's hash, and whether it is signed
  local expected
  expected="Tolvane-$version-$(sha256sum "$packages/Tolvane.msi" | cut -c1-8)-$2"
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
readme_holds() {  # FOLDER SIGNER: CRLF lines, one screen, every file it names in the folder, the signer
  local text name
  text=$(sed '1s/^\xef\xbb\xbf//' "$1/README.txt")
  [ "$(grep -c $'\r$' <<<"$text")" -eq "$(wc -l <<<"$text")" ] || { echo "a line without CRLF"; return 1; }
  [ "$(wc -l <<<"$text")" -le 30 ] || { echo "longer than a screen"; return 1; }
  for name in $(grep -o '[A-Za-z0-9_.-]*\.\(msi\|exe\|xml\|txt\|html\)\b' <<<"$text" | sort -u); do
    [ -e "$1/$name" ] || { echo "README.txt names $name, which is not in the folder"; return 1; }
  done
  grep -qF "$kWarningText" <<<"$text" && grep -q "$kWarningCaption" <<<"$text" || { echo "no message"; return 1; }
  head -n 1 <<<"$text" | grep -qF "Tolvane $version, $2" || { echo "the first line does not say \"$2\": $(head -n 1 <<<"$text")"; return 1; }
}
# The pages: a browser's offline page each, UTF-8 declared, every file and
# link they name present, nothing of the tests' or the maintainers'.
pages_hold() {  # FOLDER
  local page name link target anchor
  for page in "${pages[@]}"; do
    grep -qi '<meta charset="utf-8">' <(head -n 5 "$1/$page") || { echo "$page declares no UTF-8"; return 1; }
    for name in "${test_only_names[@]}"; do
      ! grep -qF -- "$name" "$1/$page" || { echo "$page names $name"; return 1; }
    done
    ! grep -q '&lt;version&gt;\|@[A-Z_]*@\|raw HTML omitted' "$1/$page" || { echo "$page has a placeholder or raw HTML left"; return 1; }
    for name in $(grep -o 'Tolvane-[0-9][0-9.]*[0-9]\(-[a-z]*\)\?\.msi\|hand-made-[a-z]*-task\.xml\|[a-z-]*\.html' "$1/$page" | sort -u); do
      [ -e "$1/$name" ] || { echo "$page names $name, which is not in the folder"; return 1; }
    done
    for link in $(grep -o 'href="[^"]*"' "$1/$page" | sed 's/^href="\(.*\)"$/\1/' | sort -u); do
      target=${link%%#*} anchor=${link#"$target"}
      target=${target:-$page}
      [ -e "$1/$target" ] || { echo "$page links to $target, which is not in the folder"; return 1; }
      [ -z "$anchor" ] || grep -qF "id=\"${anchor#\#}\"" "$1/$target" || { echo "$page links to $link, which has no such heading"; return 1; }
    done
  done
  grep -qF "$kWarningText" "$1/what-a-run-reports.html" || { echo "the Korean line is not in what-a-run-reports.html"; return 1; }
  for name in "${!packages_chosen[@]}"; do
    grep -qF "$name" "$1/rolling-out.html" || { echo "rolling-out.html does not name the release's $name"; return 1; }
  done
}
# A page as its reader sees it: the markup left out, the entities read.
page_text() {  # PAGE
  sed -e 's/<[^>]*>//g' -e 's/&quot;/"/g' -e 's/&lt;/</g' -e 's/&gt;/>/g' -e 's/&amp;/\&/g' "$1"
}
# The commands a reader runs as they are: every command line for a deployment
# tool logs to a literal path, every query of the task names it, and every
# query of the kept choice reads the 32-bit view.
commands_hold() {  # FOLDER
  local page text
  for page in "${pages[@]}"; do
    ! tr -d '\n' <"$1/$page" | grep -o '<code class="language-cmdline">[^<]*\(<span[^>]*>[^<]*</span>[^<]*\)*</code>' |
      grep -q '%' || { echo "$page: a command line for a deployment tool names a variable"; return 1; }
    text=$(page_text "$1/$page")
    ! grep -o 'schtasks /Query.*' <<<"$text" | grep -v '^schtasks /Query /TN ' ||
      { echo "$page: a schtasks /Query that names no task"; return 1; }
    ! grep -io 'reg query HKLM\\SOFTWARE\\Tolvane.*' <<<"$text" | grep -v '/reg:32' ||
      { echo "$page: a query of Tolvane's key without /reg:32"; return 1; }
  done
}
# The signer as the test's own certificates say it, in README.txt and on the
# packages page; or, unsigned, that nothing is signed and no thumbprint.
signer_named() {  # FOLDER CERTIFICATE|"" [TIME-STAMP AUTHORITY]
  local readme page fact facts=()
  readme=$(sed '1s/^\xef\xbb\xbf//' "$1/README.txt" | tr -d '\r')
  page=$(page_text "$1/packages.html")
  if [ -z "$2" ]; then
    grep -q NotSigned <<<"$readme" && grep -q NotSigned <<<"$page" || { echo "no NotSigned"; return 1; }
    ! grep -qE '\b[0-9A-F]{40}\b' <<<"$readme$page" || { echo "an unsigned folder gives a thumbprint"; return 1; }
    return 0
  fi
  facts=("$(openssl x509 -in "$2" -noout -fingerprint -sha1 | sed 's/.*=//; s/://g')"
         "$(openssl x509 -in "$2" -noout -fingerprint -sha256 | sed 's/.*=//; s/://g')"
         "$(openssl x509 -in "$2" -noout -issuer -nameopt RFC2253 | sed 's/^issuer=//')"
         "$(date -u -d "$(openssl x509 -in "$2" -noout -startdate | sed 's/.*=//')" +%F)"
         "$(date -u -d "$(openssl x509 -in "$2" -noout -enddate | sed 's/.*=//')" +%F)")
  if [ -n "${3:-}" ]; then facts+=("time-stamped by $3"); else facts+=("not time-stamped"); fi
  for fact in "${facts[@]}"; do
    grep -qiF -- "$fact" <<<"$readme" || { echo "README.txt does not say $fact"; return 1; }
    grep -qiF -- "$fact" <<<"$page" || { echo "packages.html does not say $fact"; return 1; }
  done
  grep -qF "Get-AuthenticodeSignature -LiteralPath .\tolvane.exe).SignerCertificate.Thumbprint" <<<"$readme" ||
    { echo "README.txt gives no command that shows the thumbprint"; return 1; }
  for fact in Get-AuthenticodeSignature SignerCertificate.Thumbprint UnknownError NotTrusted Valid \
              '"does not imply trust in any way"' 'carry no signature'; do
    grep -qF -- "$fact" <<<"$page" || { echo "packages.html does not say $fact"; return 1; }
  done
}
rows() { msiinfo export "$1" "$2" | tr -d '\r' | tail -n +4; }
property() { rows "$1" Property | awk -F'\t' -v name="$2" '$1 == name { print $2 }'; }
# The packages page: each package's own codes and versions, read from it.
packages_page_holds() {  # FOLDER
  local page="$1/packages.html" name code markup table_rows text
  # The page's markup without what keeps a code from wrapping, then one line
  # a table row (no grep -q at the end of a pipe: it would end it early).
  markup=$(sed -e 's#<span class="product-code">\([^<]*\)</span>#\1#g' -e 's#<code class="word">#<code>#g' "$page")
  table_rows=$(tr -d '\n' <<<"$markup" | sed -e 's#</tr>#&\n#g')
  text=$(page_text "$page")
  for name in "${!packages_chosen[@]}"; do
    code=$(property "$1/$name" ProductCode)
    grep -q "<td><code>$name</code></td>.*<td><code>$code</code></td></tr>" <<<"$table_rows" ||
      { echo "$name's row lacks its product code $code"; return 1; }
    grep -qF "msiexec /x $code /qn /norestart" <<<"$text" || { echo "no removal of $name by $code"; return 1; }
    grep -qF "'$code'='$name'" <<<"$text" || { echo "the uninstall entries' line does not name $name by $code"; return 1; }
  done
  grep -qF "$(property "$1/Tolvane-$version.msi" UpgradeCode)" <<<"$markup" &&
    grep -qF "<code>$(property "$1/Tolvane-$version.msi" ProductVersion)</code>" <<<"$markup" &&
    grep -qF "<code>$version</code>" <<<"$markup" ||
    { echo "no upgrade code or versions"; return 1; }
  for code in 0 1602 1603 1605 1618 1625 1638 1641 3010; do
    grep -q "<td>$code</td>" "$page" || { echo "no exit code $code"; return 1; }
  done
}
# Installed apps: the exe's icon, and a comment naming the task each
# registers, in the summary too; created when the sources were committed.
icon_and_comments() {  # FOLDER
  local name kind comments expected_kinds
  for name in "${!packages_chosen[@]}"; do
    msiinfo extract "$1/$name" Icon.tolvane.ico >"$work/icon.ico" && [ "$(property "$1/$name" ARPPRODUCTICON)" = tolvane.ico ] &&
      cmp -s "$work/icon.ico" "$source_dir/build/i686/generated/tolvane.ico" || { echo "$name: not the exe's icon"; return 1; }
    comments=$(property "$1/$name" ARPCOMMENTS)
    [ "$(msiinfo suminfo "$1/$name" | sed -n 's/^Comments: //p')" = "$comments" ] || { echo "$name: the summary's comments differ"; return 1; }
    kind=${packages_chosen[$name]}
    if [ "$kind" = given ]; then expected_kinds=("${kTaskKinds[@]}"); else expected_kinds=("$kind"); fi
    for kind in "${expected_kinds[@]}"; do
      grep -q "the $kind task" <<<"$comments" || { echo "$name: \"$comments\" names no $kind task"; return 1; }
    done
    [ "$(TZ=UTC msiinfo suminfo "$1/$name" | sed -n 's/^Created: //p')" = "$(LC_ALL=C TZ=UTC date -d "@$(git -C "$source_dir" log -1 --format=%ct)" '+%a %b %e %H:%M:%S %Y')" ] ||
      { echo "$name: created $(msiinfo suminfo "$1/$name" | sed -n 's/^Created: //p'), not at the last commit"; return 1; }
  done
}

echo "[unsigned]"
check "release.sh --help answers and exits 0" bash "$release" --help
check "made" made "$work/unsigned"
unsigned=$(folder_in "$work/unsigned")
check "named by its version and content, and unsigned" named_by_content "$unsigned" unsigned
check "holds the exe, the three packages, the hand-made task's two definitions, README.txt, the pages and SHA256SUMS" holds_its_files "$unsigned"
check "no pilot and no package of the pilot's kit but its own, under any name" no_kit_bytes "$unsigned"
check "a copy with the pilot planted, or the fault package in place of its package, is refused" planted_refused "$unsigned"
check "every file's hash listed and right" hashes_hold "$unsigned"
check "the files are the very bytes the tests check" cmp "$unsigned/Tolvane-$version.msi" "$packages/Tolvane.msi"
check "the unsigned hashes are those of the tests' bytes" unsigned_are_the_tests "$unsigned"
check "the toolchain named from the package manager" names_its_toolchain "$unsigned"
check "each package passes the package checker" packages_pass "$unsigned"
check "the hand-made task's definitions pass the task checker, for their own folder and name" definitions_pass "$unsigned"
check "README.txt: CRLF, one screen, every file it names here, the message in Korean and in English, unsigned" readme_holds "$unsigned" unsigned
check "the pages: UTF-8, every file and link they name here, the release's own package names, none of the tests' or the maintainers'" pages_hold "$unsigned"
check "the packages page gives each package's own codes, versions, command lines and exit codes" packages_page_holds "$unsigned"
check "the commands: a literal log path for a tool, /TN in each schtasks /Query, /reg:32 for Tolvane's key" commands_hold "$unsigned"
check "README.txt and the packages page say that nothing is signed, and give no thumbprint" signer_named "$unsigned" ""
check "the packages show the exe's icon and name their task (ARPPRODUCTICON, ARPCOMMENTS, the summary), created at the last commit" icon_and_comments "$unsigned"

echo "[signed] a throwaway certificate, its key encrypted, time-stamped on the loopback"
password=throwaway-password
printf '%s' "$password" >"$work/password"
signer="CN=Tolvane release test"
openssl req -x509 -newkey rsa:2048 -days 1 -subj "/$signer" -passout "pass:$password" \
  -addext extendedKeyUsage=codeSigning -addext keyUsage=digitalSignature \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
# The time-stamp authority: openssl ts with a time-stamping certificate of
# the test's own, behind tests/release/loopback_tsa.py on 127.0.0.1, which ends by itself
# and is stopped by its pid.
tsa="$work/tsa"
tsa_lifetime=240
tsa_issuer="CN=Tolvane test time stamps"
make_authority() {
  mkdir -p "$tsa" && echo 01 >"$tsa/serial" &&
    openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/$tsa_issuer" \
      -addext "extendedKeyUsage=critical,timeStamping" -addext "keyUsage=critical,digitalSignature" \
      -keyout "$tsa/key.pem" -out "$tsa/cert.pem" 2>/dev/null &&
    printf '%s\n' '[ tsa ]' 'default_tsa = loopback' '[ loopback ]' "serial = $tsa/serial" \
      "signer_cert = $tsa/cert.pem" "signer_key = $tsa/key.pem" 'signer_digest = sha256' 'default_policy = 1.2.3.4.1' \
      'digests = sha256, sha384, sha512, sha1' 'accuracy = secs:1' 'ess_cert_id_alg = sha256' >"$tsa/openssl.cnf"
}
tsa_pid=""
stop_authority() { [ -z "$tsa_pid" ] || kill "$tsa_pid" 2>/dev/null || true; }
trap stop_authority EXIT
start_authority() {
  /usr/bin/python3 "$source_dir/tests/release/loopback_tsa.py" "$tsa/openssl.cnf" "$tsa/port" "$tsa_lifetime" 2>"$tsa/log" &
  tsa_pid=$!
  local tries
  for tries in $(seq 50); do
    [ -s "$tsa/port" ] && return 0
    sleep 0.1
  done
  cat "$tsa/log"
  return 1
}
setup "a time-stamp authority of the test's own" make_authority
setup "the authority listening on 127.0.0.1" start_authority
verified() {  # FILE [TIME_STAMPED]: a valid signature of the test's certificate, and the loopback's time stamp
  osslsigncode verify -CAfile "$work/cert.pem" -TSA-CAfile "$tsa/cert.pem" -in "$1" >"$work/verify.log" 2>&1 ||
    { cat "$work/verify.log"; return 1; }
  [ -z "${2:-}" ] || { grep -q "Timestamp Server Signature verification: ok" "$work/verify.log" &&
    grep -q "Issuer: /$tsa_issuer" "$work/verify.log"; } || { echo "$1: no time stamp of the loopback's"; return 1; }
}
signatures_verify() {  # FOLDER [TIME_STAMPED]: the exe, each package and the custom actions' DLL inside it
  local file
  for file in tolvane.exe "${!packages_chosen[@]}"; do
    verified "$1/$file" "${2:-}" || { echo "$file"; return 1; }
  done
  for file in "${!packages_chosen[@]}"; do
    msiinfo extract "$1/$file" Binary.SettingActions >"$work/actions.dll" && verified "$work/actions.dll" "${2:-}" ||
      { echo "the custom actions' DLL in $file"; return 1; }
  done
}
same_unsigned() {  # FOLDER: the unsigned hashes are the unsigned release's
  [ "$(grep '^# unsigned: ' "$1/SHA256SUMS")" = "$(grep '^# unsigned: ' "$unsigned/SHA256SUMS")" ]
}
other_codes() {  # FOLDER: signing changed every package's product code
  local name
  for name in "${!packages_chosen[@]}"; do
    [ "$(property "$1/$name" ProductCode)" != "$(property "$unsigned/$name" ProductCode)" ] || { echo "$name"; return 1; }
  done
}
check "made, the password from a file, time-stamped" made "$work/signed" --cert "$work/cert.pem" --key "$work/key.pem" \
  --pass-file "$work/password" --timestamp "http://127.0.0.1:$(cat "$tsa/port" 2>/dev/null)"
stop_authority
signed=$(folder_in "$work/signed")
check "named by the unsigned release's version and content, and signed" named_by_content "$signed" signed
check "holds the same files" holds_its_files "$signed"
check "no pilot and no package of the pilot's kit" no_kit_bytes "$signed"
check "the exe, each package and the custom actions' DLL inside it signed, verified and time-stamped" signatures_verify "$signed" time-stamped
check "every file's hash listed and right" hashes_hold "$signed"
check "the unsigned bytes' hashes beside them, the unsigned release's" same_unsigned "$signed"
check "README.txt names the signer" readme_holds "$signed" "signed by $signer"
check "README.txt and the packages page pin the signer: thumbprint, SHA-256, issuer, validity, time stamp, Status" \
  signer_named "$signed" "$work/cert.pem" "$tsa_issuer"
signed_codes() { other_codes "$1" && packages_page_holds "$1"; }
check "other product codes than the unsigned release's, and the packages page gives them" signed_codes "$signed"
check "the pages hold" pages_hold "$signed"
check "the signed packages pass the package checker" packages_pass "$signed"
typed_once() { printf '%s\n' "$password" | made "$work/typed" --cert "$work/cert.pem" --key "$work/key.pem"; }
check "made, the password read once from standard input for every signature" typed_once
check "without a time-stamp authority, README.txt and the packages page say it is not time-stamped" \
  signer_named "$(folder_in "$work/typed")" "$work/cert.pem"
check "refuses a certificate without its key" bash -c "! bash '$release' --no-build --output '$work/x' --cert '$work/cert.pem'"

checks_done
