#!/usr/bin/env bash
# Writes the release folder's HTML pages, which a browser opens offline:
# the guides a Windows user needs, made from docs/ (the parts marked for
# maintainers left out, <version> filled in, links between shipped pages
# kept and links to pages that are not shipped left out), and
# packages.html, this folder's packages as their own tables say them.
#   release_pages.sh FOLDER VERSION SIGNED_BY
#   release_pages.sh --page TITLE   one page, as these are made, from the
#                                   Markdown on standard input (the release
#                                   test's fixtures)
# SIGNED_BY is "unsigned" or "signed by <subject>".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage() { echo "usage: release_pages.sh FOLDER VERSION SIGNED_BY | --page TITLE" >&2; exit 2; }
if [ "${1:-}" = --page ]; then
  [ $# -eq 2 ] || usage
else
  [ $# -eq 3 ] && [ -d "$1" ] || usage
  folder=$1 version=$2 signed_by=$3
fi
. "$root/scripts/task_kinds.sh"
export LC_ALL=C
tables() { bash "$root/scripts/package_tables.sh" "$@"; }

# The guides that travel with the release, each docs/<name>.md.
guides=(rolling-out verifying-a-build what-a-run-reports)
# Pages a guide may link to: the guides, and the packages page made below.
linked=("${guides[@]}" packages)

style='body{font-family:"Segoe UI",sans-serif;max-width:62em;margin:2em auto;padding:0 1em;line-height:1.45}
table{border-collapse:collapse}th,td{border:1px solid #999;padding:.3em .5em;vertical-align:top;text-align:left}
code,pre{font-family:Consolas,monospace}pre{background:#f3f3f3;padding:.6em;overflow-x:auto}'
# Links to a shipped guide go to its page; links to any other .md keep
# their text only.
relink() {
  local guide expressions=()
  for guide in "${linked[@]}"; do
    expressions+=(-e "s#href=\"$guide\\.md(\\#[^\"]*)?\"#href=\"$guide.html\\1\"#g")
  done
  sed -E "${expressions[@]}" -e 's#<a href="[^":]*\.md(\#[^"]*)?">([^<]*)</a>#\2#g'
}
# Each heading gets the id that a link to it names: its text in lower case,
# spaces as hyphens, other punctuation left out.
anchor_headings() {
  awk '
    match($0, /^<h[1-6]>.*<\/h[1-6]>$/) {
      level = substr($0, 3, 1); text = $0
      gsub(/<[^>]*>/, "", text); slug = tolower(text)
      gsub(/&[a-z]+;/, "", slug); gsub(/[^a-z0-9 -]/, "", slug); gsub(/ /, "-", slug)
      sub(/^<h[1-6]>/, "<h" level " id=\"" slug "\">")
    }
    { print }'
}
page() {  # TITLE: Markdown on standard input, the page on standard output
  printf '<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n<title>%s</title>\n<style>\n%s\n</style>\n</head>\n<body>\n' \
    "$1" "$style"
  cmark-gfm --extension table | relink | anchor_headings
  printf '</body>\n</html>\n'
}
if [ "$1" = --page ]; then
  page "$2"
  exit 0
fi
# What a release shows of a guide: the maintainers' parts, between
# "<!-- maintainers -->" and "<!-- end of maintainers' part -->" lines, left out.
shipped_text() {  # MARKDOWN
  sed -e '/^<!-- maintainers -->$/,/^<!-- end of maintainers. part -->$/d' -e "s/<version>/$version/g" "$1"
}
for guide in "${guides[@]}"; do
  source="$root/docs/$guide.md"
  title=$(sed -n '1s/^# //p' "$source")
  shipped_text "$source" | page "Tolvane $version: $title" >"$folder/$guide.html"
done

# The packages page: docs/packages.md, each @NAME@ line filled in from the
# packages' own tables.
product="Tolvane-$version.msi"
packages=("$product")
for kind in "${task_kinds[@]}"; do
  packages+=("Tolvane-$version-$kind.msi")
done
code_of() { tables property "$folder/$1" ProductCode; }
blocks=$(mktemp -d)
trap 'rm -rf "$blocks"' EXIT
{
  echo "| Package | For | The task it registers (its comment in Installed apps) | Product code |"
  echo "|---|---|---|---|"
  for msi in "${packages[@]}"; do
    task=$(tables property "$folder/$msi" TASK)
    if [ -z "$task" ]; then
      use="one machine, an endpoint manager or a configuration manager: \`TASK\` on the command line chooses the task"
    else
      use="Group Policy, or any tool that passes no property: it holds \`TASK=$task\` itself"
    fi
    echo "| \`$msi\` | $use | $(tables property "$folder/$msi" ARPCOMMENTS) | \`$(code_of "$msi")\` |"
  done
} >"$blocks/PACKAGES"
echo "They share one upgrade code, \`$(tables property "$folder/$product" UpgradeCode)\`: each replaces an installed
Tolvane of the same version or older." >"$blocks/UPGRADE_CODE"
echo "Windows Installer's version of these packages (ProductVersion) is \`$(tables property "$folder/$product" ProductVersion)\`;
the exe's own four-part version (in the File table, and in its file properties) is
\`$(tables exe-version "$folder/$product")\`." >"$blocks/VERSIONS"
{
  echo "| Package | Removal |"
  echo "|---|---|"
  for msi in "${packages[@]}"; do
    echo "| \`$msi\` | \`start /wait msiexec /x $(code_of "$msi") /qn /norestart /l*v \"%TEMP%\\Tolvane-removal.log\"\` |"
  done
} >"$blocks/REMOVALS"
{
  entries="'HKLM:\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\*', 'HKLM:\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\*'"
  names=$(for msi in "${packages[@]}"; do printf "'%s' = '%s'; " "$(code_of "$msi")" "$msi"; done)
  echo '```powershell'
  echo "\$names = @{ ${names%; } }; Get-ItemProperty $entries -ErrorAction SilentlyContinue | Where-Object DisplayName -eq 'Tolvane' | ForEach-Object { \$name = \$names[\$_.PSChildName]; if (-not \$name) { \$name = 'another build, not of this folder' }; \"\$(\$_.PSChildName) \$(\$_.DisplayVersion): \$name\" }"
  echo '```'
} >"$blocks/WHICH"
# Each @NAME@ line becomes its block; a name without one is an error.
shipped_text "$root/docs/packages.md" | sed "s|@SIGNED_BY@|$(printf '%s' "$signed_by" | sed 's/[\\&|]/\\&/g')|g" |
  awk -v blocks="$blocks" '
    /^@[A-Z_]+@$/ {
      file = blocks "/" substr($0, 2, length($0) - 2)
      if ((getline line < file) <= 0) { print "release_pages.sh: nothing fills " $0 > "/dev/stderr"; exit 1 }
      do print line; while ((getline line < file) > 0)
      next
    }
    { print }' >"$blocks/packages.md"
page "Tolvane $version: the packages of this folder" <"$blocks/packages.md" >"$folder/packages.html"
