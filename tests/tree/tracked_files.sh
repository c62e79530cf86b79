#!/usr/bin/env bash
# What the repository tracks: nothing outside the layout's folders (files of
# the root itself aside), no built or dumped binary (a PE image, an
# installer database, a cabinet) outside tests/fixtures, where a file the
# checkers must refuse may be one, and no script under scripts/ that makes
# or checks a product artifact reaching into tests/ (the rooms depend
# downward). Fails, naming each file.
#   tests/tree/tracked_files.sh --source-dir SOURCE_DIR
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/options.sh"
test_options source-dir -- "$@"
# The layout's folders, .ci, which holds what CI runs, and .github, which
# holds the hosted workflow.
folders=(app worker res framework tests bench cmake scripts package docs .ci .github)
# The first bytes of each kind of binary: MZ (a PE image's DOS header), an
# OLE compound file (an installer database or patch), MSCF (a cabinet).
declare -A magic_kinds=([4d5a]="a PE image" [d0cf11e0a1b11ae1]="an installer database" [4d534346]="a cabinet")

cd "$source_dir"
files=$(git ls-files)
[ -n "$files" ] || { echo "git lists no tracked file in $source_dir"; exit 1; }
status=0
while IFS= read -r path; do
  case $path in
    */*)
      top=${path%%/*}
      [[ " ${folders[*]} " == *" $top "* ]] || { echo "$path: outside the layout's folders"; status=1; }
      ;;
  esac
  case $path in tests/fixtures/*) continue ;; esac
  [ -f "$path" ] || continue
  head_bytes=$(head -c 8 -- "$path" | od -An -tx1 | tr -d ' \n')
  for bytes in "${!magic_kinds[@]}"; do
    if [[ $head_bytes == "$bytes"* ]]; then
      echo "$path: ${magic_kinds[$bytes]}, which the build or a tool makes"
      status=1
    fi
  done
done <<<"$files"
# The scripts that build, run or install the tests, by their nature: every
# other script under scripts/ names no path under tests/ outside a comment.
reaching_tests=(scripts/build.sh scripts/test.sh scripts/setup.sh scripts/screenshot.sh)
while IFS= read -r path; do
  [[ " ${reaching_tests[*]} " == *" $path "* ]] && continue
  if grep -n 'tests/' -- "$path" | grep -v '^[0-9]*:[[:space:]]*#'; then
    echo "$path: a product's script that reaches into tests/ (above)"
    status=1
  fi
done < <(grep '^scripts/.*\.sh$' <<<"$files")
[ "$status" -ne 0 ] || echo "$(wc -l <<<"$files") tracked files, each in the layout's folders, none a built binary; the product's scripts reach nothing under tests/"
exit "$status"
