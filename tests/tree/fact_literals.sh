#!/usr/bin/env bash
# Where a product fact is written out: every tracked file that holds one of
# these facts' text (as it stands, or with its backslashes doubled, as C++
# writes them) must be named in the tests guide's list of what to touch when
# a product fact changes, so that following the list changes them all.
# Fails, naming the fact and each file the list leaves out.
#   tests/tree/fact_literals.sh --source-dir SOURCE_DIR
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/options.sh"
test_options source-dir -- "$@"
. "${TOLVANE_FACTS:?names the product_facts.sh that the build writes}"
# The facts whose text says the product and nothing else.
facts=(kPortValueName kDeviceKeyPath kWarningCaption kWarningText kSpecialBuild kDowngradeMessage kTaskRefusedMessage)
guide=docs/tests.md
cd "$source_dir"

# The list: what stands in backticks in the guide's item "A product fact
# changed", up to its next item. A folder ends with /, a pattern holds a *.
named=$(awk '/^- \*\*A product fact changed\*\*/ { on = 1; next } on && /^- \*\*/ { exit } on' "$guide" |
        grep -o '`[^`]*`' | tr -d '`' | grep -E '/|\.' || true)
[ -n "$named" ] || { echo "$guide has no list under \"A product fact changed\""; exit 1; }
listed() {  # PATH
  local entry
  while IFS= read -r entry; do
    # shellcheck disable=SC2053 # the entry is a pattern
    case $entry in
      */) [[ $1 == "$entry"* ]] && return 0 ;;
      *) [[ $1 == $entry || $1 == */"$entry" ]] && return 0 ;;
    esac
  done <<<"$named"
  return 1
}

status=0
for fact in "${facts[@]}"; do
  text=${!fact}
  [ -n "$text" ] || { echo "$fact: no such fact"; status=1; continue; }
  while IFS= read -r path; do
    [ -n "$path" ] && [ "$path" != tests/facts.cmake ] || continue
    listed "$path" || { echo "$fact is written in $path, which $guide's list does not name"; status=1; }
  done < <(git grep -l -F -e "$text" -e "${text//\\/\\\\}" || true)
done
[ "$status" -ne 0 ] || echo "every file holding ${facts[*]} is on the list"
exit "$status"
