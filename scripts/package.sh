#!/usr/bin/env bash
# Packages a built tolvane.exe as Tolvane's per-machine installer:
#   build/package/Tolvane-<version>.msi
# from package/tolvane.wxs, the task definitions package/*-task.xml.in, the
# package's custom actions (tolvane_setting.dll), the exe's icon (which the
# build draws) and the table fix-ups package/table-fixups.tsv.
#   package.sh [--exe FILE] [--actions DLL] [--icon ICO] [--task machine|administrators] [--output MSI] [--work DIR]
#   package.sh --help
#     --exe     package FILE (a signed copy of the product, say) instead of
#               build/i686/tolvane.exe; build it first (scripts/build.sh)
#     --actions carry DLL (a signed copy, say) as the custom actions instead
#               of build/i686/tolvane_setting.dll
#     --icon    show ICO in Installed apps instead of the icon the build
#               draws, build/i686/generated/tolvane.ico
#     --task    a package that chooses this task itself, holding TASK in
#               its own Property table (the same effect as a transform that
#               sets TASK): for deployment tools that pass no property,
#               such as Group Policy. Named
#               Tolvane-<version>-<task>.msi; TASK on the command line still
#               wins. Without it, the task is TASK's, else the one kept, else
#               machine.
#     --output  write the package there instead
#     --work    the folder to stage the package's files in (emptied first);
#               build/package/work by default
# <version> in the file name is the exe's own four-part version (1.0.0.3);
# the package's version, which Windows Installer compares and which this
# prints first, folds the last two parts into one (1.0.3). The package's
# creation time is the time of its sources' last commit. The same inputs
# give the same package, byte for byte, whenever and wherever they are
# built with the same toolchain.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

. "$root/scripts/lib.sh"
answer_help "$@"
. "$root/scripts/task_kinds.sh"
exe="$root/build/i686/tolvane.exe"
actions="$root/build/i686/tolvane_setting.dll"
icon="$root/build/i686/generated/tolvane.ico"
msi=""
task=""
work="$root/build/package/work"
while [ $# -gt 0 ]; do
  case "$1" in
    --exe) [ $# -ge 2 ] || usage; exe=$(realpath -m "$2"); shift 2 ;;
    --actions) [ $# -ge 2 ] || usage; actions=$(realpath -m "$2"); shift 2 ;;
    --icon) [ $# -ge 2 ] || usage; icon=$(realpath -m "$2"); shift 2 ;;
    --task) [ $# -ge 2 ] && is_task_kind "$2" || usage; task=$2; shift 2 ;;
    --output) [ $# -ge 2 ] || usage; msi=$(realpath -m "$2"); shift 2 ;;
    --work) [ $# -ge 2 ] || usage; work=$(realpath -m "$2"); shift 2 ;;
    *) usage ;;
  esac
done
for input in "$exe" "$actions" "$icon"; do
  [ -r "$input" ] || refuse "cannot read $input (bash scripts/build.sh builds it)"
done
for tool in wixl msibuild msiinfo; do
  command -v "$tool" >/dev/null || refuse "$tool is missing (bash scripts/setup.sh installs it)"
done
export LC_ALL=C

# The exe's version and the language of its one translation, read as
# Windows reads them (package/exe_version.cpp, which the build makes for the
# host).
exe_version="$root/build/i686/exe_version"
[ -x "$exe_version" ] || refuse "$exe_version is missing (bash scripts/build.sh builds it)"
read -r release language < <("$exe_version" "$exe") && [ -n "${language:-}" ] ||
  fail "cannot read the version of $exe (above)"
IFS=. read -r major minor patch tweak <<<"$release"

# Windows Installer compares only the first three parts of a version, so
# the third holds the exe's last two: 1.0.0.3 is 1.0.3, 1.0.1.3 is 1.0.1003.
[ "$tweak" -le 999 ] && [ $((patch * 1000 + tweak)) -le 65535 ] && [ "$major" -le 255 ] && [ "$minor" -le 255 ] ||
  fail "version $release does not fit Windows Installer's three parts (at most 255.255, then x.y with x*1000+y up to 65535 and y up to 999)"
version="$major.$minor.$((patch * 1000 + tweak))"

msi=${msi:-"$root/build/package/Tolvane-$release${task:+-$task}.msi"}
mkdir -p "$(dirname "$msi")"
rm -rf "$work" "$msi"
mkdir -p "$work/win64" "$work/win32"
cp "$exe" "$work/tolvane.exe"
cp "$actions" "$work/tolvane_setting.dll"
cp "$icon" "$work/tolvane.ico"

# The task definitions in the form the Task Scheduler writes its own. Each
# names the exe's folder through the variable that means the 32-bit Program
# Files on its kind of Windows.
for kind in "${task_kinds[@]}"; do
  for windows in 'win64 ProgramFiles(x86)' 'win32 ProgramFiles'; do
    read -r folder variable <<<"$windows"
    bash "$root/scripts/task_definition.sh" "$kind" "$variable" Tolvane Tolvane "$work/$folder/$kind-task.xml"
  done
done

# No time of the build reaches the package: the cabinet keeps each file's
# time, and the summary a creation and a save time. Both are the time of
# the sources' last commit, a fact of the release that every build of it
# shares.
created=$(git -C "$root" log -1 --format=%ct 2>/dev/null) && [ -n "$created" ] ||
  fail "cannot read the time of the last commit in $root (a git clone of Tolvane's source)"
touch -d "@$created" "$work/tolvane.exe" "$work/tolvane_setting.dll" "$work"/win64/*.xml "$work"/win32/*.xml
# Installed apps' comment: the task this package registers.
if [ -n "$task" ]; then
  comments="Registers the scheduled task Tolvane, ${task_description[$task]}."
else
  tasks=$(for kind in "${task_kinds[@]}"; do printf '%s; or ' "${task_description[$kind]}"; done)
  comments="Registers the scheduled task Tolvane as TASK chooses (else the one kept, else the ${task_kinds[0]} task): ${tasks%; or }."
fi
placeholder_code='{00000000-0000-0000-0000-000000000000}'
(cd "$work" && TZ=UTC wixl -a x86 -D Version="$version" -D Release="$release" -D ProductCode="$placeholder_code" \
   -D Comments="$comments" -o "$msi" "$root/package/tolvane.wxs" 2>&1 | grep -v "^$" >&2 || true)
[ -s "$msi" ] || fail "wixl made no package"

table() { msiinfo export "$msi" "$1" | tr -d '\r'; }
# The fix-ups, with the exe's values in, as lines of: table, row, column, value.
fixups=$(grep -v -e '^#' -e '^$' "$root/package/table-fixups.tsv" |
         sed -e "s/@FILE_VERSION@/$release/" -e "s/@FILE_LANGUAGE@/$language/")
# Reads an exported table (column names on its first line, then types and
# keys, then rows) and either sets the fix-ups of that table in it (apply)
# or prints each fix-up that does not hold (verify).
fixup_awk='
  BEGIN { FS = OFS = "\t" }
  FNR == NR { if ($1 == table) { n++; row[n] = $2; column[n] = $3; value[n] = $4 } next }
  FNR == 1 { for (i = 1; i <= NF; i++) index_of[$i] = i }
  FNR <= 3 { if (mode == "apply") print; next }
  {
    keep = 1
    for (f = 1; f <= n; f++) {
      split(row[f], key, "=")
      if ($index_of[key[1]] != key[2]) continue
      found[f] = 1
      if (column[f] == "-") { keep = 0; continue }
      if (mode == "apply") $index_of[column[f]] = value[f]
      held[f] = ($index_of[column[f]] == value[f])
    }
    if (mode == "apply" && keep) print
  }
  END {
    if (mode != "verify") exit
    for (f = 1; f <= n; f++) {
      ok = column[f] == "-" ? !found[f] : held[f]
      if (!ok) print table ": " row[f] ": " (column[f] == "-" ? "the row is still there" : column[f] " is not " value[f])
    }
  }'
fixup_tables=$(cut -f1 <<<"$fixups" | sort -u)
for name in $fixup_tables; do
  table "$name" | awk -v mode=apply -v table="$name" "$fixup_awk" <(printf '%s\n' "$fixups") - >"$work/$name.idt"
  msibuild "$msi" -i "$work/$name.idt"
done
# The task chosen by the package: TASK's value in its own Property table.
[ -z "$task" ] || msibuild "$msi" -q "INSERT INTO Property (Property, Value) VALUES ('TASK', '$task')"

# The codes come from the package itself: built with placeholder codes, its
# bytes name both. The same content gives the same codes; other content (a
# signed exe, another definition) gives others, so a rebuild never meets an
# installed product of the same code with another package.
set_summary() {  # PACKAGE_CODE
  local time
  time=$(TZ=UTC date -d "@$created" '+%Y/%m/%d %H:%M:%S')
  printf 'PropertyId\tValue\ni2\tl255\n_SummaryInformation\tPropertyId\n9\t%s\n12\t%s\n13\t%s\n' \
    "$1" "$time" "$time" >"$work/_SummaryInformation.idt"
  msibuild "$msi" -i "$work/_SummaryInformation.idt"
}
code_from() {  # TEXT: a name-based UUID (version 5, RFC 4122 variant)
  local hash variant
  hash=$(printf '%s' "$1" | sha256sum | tr a-f A-F)
  variant=$(( (16#${hash:16:1} & 3) | 8 ))
  printf '{%s-%s-5%s-%X%s-%s}' "${hash:0:8}" "${hash:8:4}" "${hash:13:3}" "$variant" "${hash:17:3}" "${hash:20:12}"
}
set_summary "$placeholder_code"
content=$(sha256sum "$msi" | cut -d' ' -f1)
product_code=$(code_from "Tolvane product $content")
package_code=$(code_from "Tolvane package $content")
msibuild "$msi" -q "UPDATE Property SET Value = '$product_code' WHERE Property = 'ProductCode'"
set_summary "$package_code"

# msibuild does not always say when a change failed: read them all back.
problems=$(for name in $fixup_tables; do
             table "$name" | awk -v mode=verify -v table="$name" "$fixup_awk" <(printf '%s\n' "$fixups") -
           done)
table Property | grep -qx "ProductCode	$product_code" || problems+=$'\nProperty: ProductCode is not '"$product_code"
[ "$(table Property | sed -n 's/^TASK\t//p')" = "$task" ] || problems+=$'\nProperty: TASK is not '"${task:-absent}"
msiinfo suminfo "$msi" | grep -q "Revision number (UUID): $package_code" || problems+=$'\nthe package code is not '"$package_code"
[ -z "${problems//$'\n'/}" ] || fail "the package's tables are not as set:$problems"

echo "package: ${msi#"$root"/}"
echo "version: $version (Windows Installer's three parts of the exe's $release)"
echo "product code: $product_code"
sha256sum "$msi" | cut -d' ' -f1
