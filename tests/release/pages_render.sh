#!/usr/bin/env bash
# The release's HTML pages rendered in Debian's chromium, headless and
# offline, at a 1024 CSS px window (tests/release/render.cjs, through
# puppeteer-core): no code block, inline code or table wider than its box,
# no one-word code broken across lines, every link and anchor resolving,
# every reference to a section naming a heading the page holds. First each
# fault of tests/fixtures/release-page-faults.tsv, made in the page made
# right (tests/fixtures/release-page.md, made a page as the guides are), is
# found by its check and by no other, and the page made right holds; then
# the pages of the unsigned and the signed folder that release.folder made
# hold, and a full-page screenshot of each goes to the release's build
# folder, beside the folder: RELEASE_TEST_DIR/<unsigned|signed>/screenshots/.
#   tests/release/pages_render.sh SOURCE_DIR WORK_DIR RELEASE_TEST_DIR
# scripts/setup.sh installs chromium and the node packages (tests/release/node_modules).
set -euo pipefail
source_dir=$(cd "$1" && pwd)
work=$2
releases=$3
here="$source_dir/tests/release"
fixtures="$source_dir/tests/fixtures"
rm -rf "$work"
mkdir -p "$work"
CHECK_LOG="$work/last.log"
. "$source_dir/tests/common/checks.sh"

# Exit code 1 is a finding; anything else but 0, a render that failed.
render() {  # OUTPUT render.cjs ARGUMENTS...
  local code=0
  node "$here/render.cjs" "${@:2}" >"$1" 2>&1 || code=$?
  cat "$1"
  [ "$code" -le 1 ]
}
fixture_page() {  # MARKDOWN HTML: a page, as the guides are made
  bash "$source_dir/scripts/release_pages.sh" --page "A page made right" <"$1" >"$2"
}
# The fault's page made, with an edit that changed something.
made_wrong() {  # EDIT NAME
  sed -e "$1" "$fixtures/release-page.md" >"$work/pages/$2.md" && ! cmp -s "$fixtures/release-page.md" "$work/pages/$2.md" &&
    fixture_page "$work/pages/$2.md" "$work/pages/$2.html"
}
# What render.cjs said of PAGE is CHECK's alone, and says MESSAGE.
found() {  # PAGE CHECK MESSAGE
  local said
  said=$(grep "^$1: " "$work/fixtures.log") || { echo "nothing said of $1"; return 1; }
  echo "$said"
  ! grep -qv "^$1: $2: " <<<"$said" || { echo "another check than $2 found something"; return 1; }
  grep -qF -- "$3" <<<"$said" || { echo "no finding says: $3"; return 1; }
}
# Every page of FOLDER holds, with its screenshot in SCREENSHOTS.
folder_holds() {  # FOLDER SCREENSHOTS
  local page
  rm -rf "$2"
  node "$here/render.cjs" --screenshots "$2" "$1"/*.html || return 1
  for page in "$1"/*.html; do
    head -c 8 "$2/$(basename "$page" .html).png" | od -An -tx1 | tr -d ' \n' | grep -qx 89504e470d0a1a0a ||
      { echo "no screenshot of $(basename "$page")"; return 1; }
  done
}

setup "puppeteer-core, the version tests/release/package.json pins (scripts/setup.sh installs it)" npm ls --prefix "$here"
setup "chromium on PATH (scripts/setup.sh installs Debian's)" command -v chromium
mkdir -p "$work/pages"
setup "the page made right, made as the guides are" fixture_page "$fixtures/release-page.md" "$work/pages/release-page.html"
cases=()
number=0
while IFS=$'\t' read -r case edit expected message; do
  number=$((number + 1))
  setup "$case: made" made_wrong "$edit" "fault-$number"
  cases+=("fault-$number|$case|$expected|$message")
done < <(grep -v -e '^#' -e '^$' "$fixtures/release-page-faults.tsv")

echo "[fixtures] each fault found by its check alone"
setup "rendered, every page at once" render "$work/fixtures.log" "$work/pages"/*.html
check "the page made right holds" grep -qx "release-page.html: holds" "$work/fixtures.log"
for row in "${cases[@]}"; do
  IFS='|' read -r name case expected message <<<"$row"
  check "$case: $expected" found "$name.html" "$expected" "$message"
done
grep '^code blocks at ' "$work/fixtures.log" || true

echo "[release] the pages of the folders release.folder made, screenshots beside each"
for kind in unsigned signed; do
  folder=$(find "$releases/$kind" -mindepth 1 -maxdepth 1 -type d -name "Tolvane-*-$kind" 2>/dev/null | head -n 1 || true)
  check "the $kind folder's pages hold (${folder:-none made}), screenshots in $releases/$kind/screenshots" \
    folder_holds "${folder:-$releases/$kind/none}" "$releases/$kind/screenshots"
done

checks_done
