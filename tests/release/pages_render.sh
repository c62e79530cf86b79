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
#   tests/release/pages_render.sh --source-dir SOURCE_DIR --work WORK_DIR
#       --releases RELEASE_TEST_DIR
# scripts/setup.sh installs chromium and the node packages (tests/release/node_modules).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/options.sh"
test_options source-dir work releases -- "$@"
source_dir=$(cd "$source_dir" && pwd)
here="$source_dir/tests/release"
fixtures="$source_dir/tests/fixtures"
rm -rf "$work"
mkdir -p "$work"
CHECK_LOG="$work/last.log"
. "$source_dir/tests/common/checks.sh"

# render.cjs on ARGUMENTS, in the background: what it says in LOG, its
# exit code in LOG.code (1: a finding; other than 0 or 1, no render). Its
# own watchdog ends it.
render_started() {  # LOG ARGUMENTS...
  rm -f "$1.code"
  (code=0; node "$here/render.cjs" "${@:2}" >"$1" 2>&1 || code=$?; echo "$code" >"$1.code") &
}
rendered() {  # LOG CODES: the run ended with an exit code that the pattern CODES matches
  wait
  cat "$1"
  [ -s "$1.code" ] && grep -qx "$2" "$1.code"
}
fixture_page() {  # MARKDOWN HTML: a page, as the guides are made
  bash "$source_dir/scripts/release_pages.sh" --page "A page made right" <"$1" >"$2"
}
# The fault's page made, with an edit that changed something, and the
# page's own edit, where there is one, changing something too.
made_wrong() {  # EDIT NAME [PAGE_EDIT]
  local page="$work/pages/$2.html"
  sed -e "$1" "$fixtures/release-page.md" >"$work/pages/$2.md" && ! cmp -s "$fixtures/release-page.md" "$work/pages/$2.md" &&
    fixture_page "$work/pages/$2.md" "$page" || return 1
  [ -n "${3:-}" ] || return 0
  sed -e "$3" "$page" >"$page.edited" && ! cmp -s "$page" "$page.edited" && mv "$page.edited" "$page"
}
# What render.cjs said of PAGE is CHECK's alone, and says MESSAGE.
found() {  # PAGE CHECK MESSAGE
  local said
  said=$(grep "^$1: " "$work/fixtures.log") || { echo "nothing said of $1"; return 1; }
  echo "$said"
  ! grep -qv "^$1: $2: " <<<"$said" || { echo "another check than $2 found something"; return 1; }
  grep -qF -- "$3" <<<"$said" || { echo "no finding says: $3"; return 1; }
}
# Every page of FOLDER held, and has its screenshot in SCREENSHOTS.
folder_holds() {  # LOG FOLDER SCREENSHOTS
  local page
  rendered "$1" 0 || return 1
  for page in "$2"/*.html; do
    head -c 8 "$3/$(basename "$page" .html).png" | od -An -tx1 | tr -d ' \n' | grep -qx 89504e470d0a1a0a ||
      { echo "no screenshot of $(basename "$page")"; return 1; }
  done
}

setup "puppeteer-core, the version tests/release/package.json pins (scripts/setup.sh installs it)" npm ls --prefix "$here"
setup "chromium on PATH (scripts/setup.sh installs Debian's)" command -v chromium
# The release's folders are rendered meanwhile, each in a chromium of its own.
kinds=(unsigned signed)
declare -A folders=()
for kind in "${kinds[@]}"; do
  folders[$kind]=$(find "$releases/$kind" -mindepth 1 -maxdepth 1 -type d -name "Tolvane-*-$kind" 2>/dev/null | head -n 1 || true)
  rm -rf "$releases/$kind/screenshots"
  [ -z "${folders[$kind]}" ] ||
    render_started "$work/$kind.log" --screenshots "$releases/$kind/screenshots" "${folders[$kind]}"/*.html
done

mkdir -p "$work/pages"
setup "the page made right, made as the guides are" fixture_page "$fixtures/release-page.md" "$work/pages/release-page.html"
cases=()
number=0
while IFS=$'\t' read -r case edit expected message page_edit; do
  number=$((number + 1))
  setup "$case: made" made_wrong "$edit" "fault-$number" "$page_edit"
  cases+=("fault-$number|$case|$expected|$message")
done < <(grep -v -e '^#' -e '^$' "$fixtures/release-page-faults.tsv")

echo "[fixtures] each fault found by its check alone"
render_started "$work/fixtures.log" "$work/pages"/*.html
setup "rendered, every page at once" rendered "$work/fixtures.log" '[01]'
check "the page made right holds" grep -qx "release-page.html: holds" "$work/fixtures.log"
for row in "${cases[@]}"; do
  IFS='|' read -r name case expected message <<<"$row"
  check "$case: $expected" found "$name.html" "$expected" "$message"
done

echo "[release] the pages of the folders release.folder made, screenshots beside each"
for kind in "${kinds[@]}"; do
  check "the $kind folder's pages hold (${folders[$kind]:-none made}), screenshots in $releases/$kind/screenshots" \
    folder_holds "$work/$kind.log" "${folders[$kind]:-none made}" "$releases/$kind/screenshots"
done
grep -h '^code blocks at ' "$work"/*.log | sort -t: -k2 -n | head -n 1 || true

checks_done
