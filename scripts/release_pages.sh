#!/usr/bin/env bash
# Writes the release folder's HTML pages, which a browser opens offline:
# the guides a Windows user needs, made from docs/ (the parts marked for
# maintainers left out, <version> filled in, links between shipped pages
# kept and links to pages that are not shipped left out), and
# packages.html, this folder's packages as their own tables say them and
# its signer as scripts/signature_facts.sh read it.
#   release_pages.sh FOLDER VERSION SIGNER
#   release_pages.sh --page TITLE   one page, as these are made, from the
#                                   Markdown on standard input (the release
#                                   test's fixtures)
# SIGNER is the file of the signer's facts (none for an unsigned folder) and
# signed_by=, how the folder names its signer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage() { echo "usage: release_pages.sh FOLDER VERSION SIGNER | --page TITLE" >&2; exit 2; }
if [ "${1:-}" = --page ]; then
  [ $# -eq 2 ] || usage
else
  [ $# -eq 3 ] && [ -d "$1" ] && [ -r "$3" ] || usage
  folder=$1 version=$2
  declare -A signer=()
  while IFS= read -r fact; do
    signer[${fact%%=*}]=${fact#*=}
  done <"$3"
fi
. "$root/scripts/task_kinds.sh"
export LC_ALL=C
tables() { bash "$root/scripts/package_tables.sh" "$@"; }

# The guides that travel with the release, each docs/<name>.md.
guides=(rolling-out verifying-a-build what-a-run-reports)
# Pages a guide may link to: the guides, and the packages page made below.
linked=("${guides[@]}" packages)

# A code block for a prompt holds lines short enough to paste as they are; a
# command line for a deployment tool is one line, which wraps on the page
# (and is copied whole). A product code, and an inline code of one word (a
# package's file name, a path without spaces), never wraps.
style='body{font-family:"Segoe UI",sans-serif;max-width:62em;margin:2em auto;padding:0 1em;line-height:1.45}
table{border-collapse:collapse}th,td{border:1px solid #999;padding:.3em .5em;vertical-align:top;text-align:left}
code,pre{font-family:Consolas,monospace;font-size:.9em}pre{background:#f3f3f3;padding:.6em;overflow-x:auto}
code.language-cmdline{white-space:pre-wrap}.product-code,code.word{white-space:nowrap}
nav li{list-style:none}nav ul ul{padding-left:1.5em}'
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
# A page of more than three sections opens with their list, before the first.
contents() {
  awk '
    { line[NR] = $0 }
    match($0, /^<h[23] id="[^"]*">.*<\/h[23]>$/) {
      level[++n] = substr($0, 3, 1); text = $0
      id[n] = text; sub(/^<h[23] id="/, "", id[n]); sub(/".*/, "", id[n])
      gsub(/<[^>]*>/, "", text); title[n] = text
      if (level[n] == 2) sections++
      if (!first) first = NR
    }
    END {
      for (i = 1; i <= NR; i++) {
        if (i == first && sections > 3) {
          print "<nav>\n<h2 id=\"contents\">Contents</h2>\n<ul>"
          # A section item stays open for the list of its subsections.
          for (j = 1; j <= n; j++) {
            if (level[j] == 2) {
              if (j > 1) print (level[j - 1] == 3 ? "</ul></li>" : "</li>")
              printf "<li><a href=\"#%s\">%s</a>\n", id[j], title[j]
            } else {
              if (level[j - 1] == 2) print "<ul>"
              printf "<li><a href=\"#%s\">%s</a></li>\n", id[j], title[j]
            }
          }
          print (level[n] == 3 ? "</ul></li>" : "</li>")
          print "</ul>\n</nav>"
        }
        print line[i]
      }
    }'
}
# Product codes, wherever they stand, in a span that keeps them on one line.
product_codes() {
  sed -E -e 's/\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}/<span class="product-code">&<\/span>/g' \
    -e 's/<code>([^<[:space:]]+)<\/code>/<code class="word">\1<\/code>/g'
}
page() {  # TITLE: Markdown on standard input, the page on standard output
  printf '<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n<title>%s</title>\n<style>\n%s\n</style>\n</head>\n<body>\n' \
    "$1" "$style"
  cmark-gfm --extension table | relink | anchor_headings | contents | product_codes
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
  echo "| Package | For, and the task it registers (its comment in Installed apps) | Product code |"
  echo "|---|---|---|"
  for msi in "${packages[@]}"; do
    task=$(tables property "$folder/$msi" TASK)
    if [ -z "$task" ]; then
      use="one machine, an endpoint manager or a configuration manager: \`TASK\` on the command line chooses the task"
    else
      use="Group Policy, or any tool that passes no property: it holds \`TASK=$task\` itself"
    fi
    echo "| \`$msi\` | $use. \"$(tables property "$folder/$msi" ARPCOMMENTS)\" | \`$(code_of "$msi")\` |"
  done
} >"$blocks/PACKAGES"
echo "They share one upgrade code, \`$(tables property "$folder/$product" UpgradeCode)\`: each replaces an installed
Tolvane of the same version or older." >"$blocks/UPGRADE_CODE"
echo "Windows Installer's version of these packages (ProductVersion) is \`$(tables property "$folder/$product" ProductVersion)\`;
the exe's own four-part version (in the File table, and in its file properties) is
\`$(tables exe-version "$folder/$product")\`." >"$blocks/VERSIONS"
# The commands a deployment tool runs, one line each, the log at a literal
# path: the system account's %TEMP% is not the administrator's.
{
  echo "Install (add \`TASK=administrators\` for that task):"
  echo
  echo '```cmdline'
  echo "msiexec /i $product /qn /norestart /l*v \"C:\\Windows\\Temp\\Tolvane-install.log\""
  echo '```'
  echo
  echo "Remove, by the installed package's own product code:"
  for msi in "${packages[@]}"; do
    echo
    echo "- \`$msi\`:"
    echo
    echo '  ```cmdline'
    echo "  msiexec /x $(code_of "$msi") /qn /norestart /l*v \"C:\\Windows\\Temp\\Tolvane-removal.log\""
    echo '  ```'
  done
} >"$blocks/TOOL_COMMANDS"
# The signer's certificate as the signed files name it.
if [ -n "${signer[thumbprint]:-}" ]; then
  {
    echo "The exe and each package are signed by one certificate, read here from the"
    echo "signed files themselves:"
    echo
    echo "- Subject: \`${signer[subject]}\`"
    echo "- SHA-1 thumbprint (what Windows shows as its Thumbprint): \`${signer[thumbprint]}\`"
    echo "- SHA-256 fingerprint: \`${signer[sha256]}\`"
    echo "- Issuer: \`${signer[issuer]}\`"
    echo "- Valid from ${signer[valid_from]} to ${signer[valid_to]}"
    if [ -n "${signer[time_stamped_by]}" ]; then
      echo "- Time-stamped by \`${signer[time_stamped_by]}\` (the exe at ${signer[time_stamped_at]}): the"
      echo "  signatures stay valid after the certificate expires"
    else
      echo "- Not time-stamped: the signatures are valid only until the certificate expires"
    fi
  } >"$blocks/SIGNER"
else
  echo "None: no file of this folder is signed. Windows names no publisher for its
packages, \`Get-AuthenticodeSignature\` gives \`NotSigned\` for each file, and the
files are checked against \`SHA256SUMS\` alone." >"$blocks/SIGNER"
fi
# Which of the packages is installed, from the uninstall entries of both views.
{
  echo '```powershell'
  echo '$names = @{'
  for msi in "${packages[@]}"; do
    echo "'$(code_of "$msi")'='$msi'"
  done
  echo '}'
  echo "\$windows32 = 'HKLM:\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion'"
  echo "\$windows64 = 'HKLM:\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion'"
  echo '$entries = "$windows32\Uninstall\*", "$windows64\Uninstall\*"'
  echo 'Get-ItemProperty -Path $entries -ErrorAction SilentlyContinue |'
  echo "  Where-Object DisplayName -eq 'Tolvane' |"
  echo '  ForEach-Object {'
  echo '    $name = $names[$_.PSChildName]'
  echo "    if (-not \$name) { \$name = 'another build, not of this folder' }"
  echo "    '{0} {1}: {2}' -f \$_.PSChildName, \$_.DisplayVersion, \$name"
  echo '  }'
  echo '```'
} >"$blocks/WHICH"
# Each @NAME@ line becomes its block; a name without one is an error.
shipped_text "$root/docs/packages.md" | sed "s|@SIGNED_BY@|$(printf '%s' "${signer[signed_by]}" | sed 's/[\\&|]/\\&/g')|g" |
  awk -v blocks="$blocks" '
    /^@[A-Z_]+@$/ {
      file = blocks "/" substr($0, 2, length($0) - 2)
      if ((getline line < file) <= 0) { print "release_pages.sh: nothing fills " $0 > "/dev/stderr"; exit 1 }
      do print line; while ((getline line < file) > 0)
      next
    }
    { print }' >"$blocks/packages.md"
page "Tolvane $version: the packages of this folder" <"$blocks/packages.md" >"$folder/packages.html"
