#!/usr/bin/env bash
# Builds the product, then its per-machine package:
#   build/package/Tolvane-<version>.msi
# from package/tolvane.wxs and package/tolvane-task.xml.in.
#   package.sh [--exe FILE] [--output MSI]
#     --exe     package FILE (a signed copy of the product, say) instead of
#               build/i686/tolvane.exe
#     --output  write the package there instead
# Two runs on one commit give the same bytes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

usage() { echo "usage: package.sh [--exe FILE] [--output MSI]" >&2; exit 2; }
exe="$root/build/i686/tolvane.exe"
msi=""
while [ $# -gt 0 ]; do
  case "$1" in
    --exe) [ $# -ge 2 ] || usage; exe=$(realpath "$2"); shift 2 ;;
    --output) [ $# -ge 2 ] || usage; msi=$(realpath -m "$2"); shift 2 ;;
    *) usage ;;
  esac
done

bash scripts/setup.sh
cmake --preset i686 >/dev/null
cmake --build --preset i686 --target tolvane >/dev/null
[ -r "$exe" ] || { echo "package.sh: cannot read $exe" >&2; exit 2; }

version=$(sed -n 's/^project(Tolvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
out="$root/build/package"
stage="$out/stage"
msi=${msi:-"$out/Tolvane-$version.msi"}
mkdir -p "$(dirname "$msi")"
rm -rf "$stage" "$msi"
mkdir -p "$stage/win64" "$stage/win32"
cp "$exe" "$stage/tolvane.exe"

# The task's definition in the form the Task Scheduler writes it: UTF-16
# with a byte-order mark, CRLF lines. It names the exe's folder through the
# variable that means the 32-bit Program Files on each kind of Windows.
task_definition() {  # PROGRAM_FILES_VARIABLE OUTPUT
  printf '\xff\xfe' >"$2"
  sed -e "s/@PROGRAM_FILES@/%$1%/" -e 's/$/\r/' package/tolvane-task.xml.in | iconv -f UTF-8 -t UTF-16LE >>"$2"
}
task_definition 'ProgramFiles(x86)' "$stage/win64/tolvane-task.xml"
task_definition 'ProgramFiles' "$stage/win32/tolvane-task.xml"

# Name-based codes: the same version and content give the same code.
code_from() {  # TEXT
  local hash
  hash=$(printf '%s' "$1" | sha256sum | tr a-f A-F)
  # Version 5 and the RFC 4122 variant, so that it reads as a name-based UUID.
  local variant=$(( (16#${hash:16:1} & 3) | 8 ))
  printf '{%s-%s-5%s-%X%s-%s}' "${hash:0:8}" "${hash:8:4}" "${hash:13:3}" "$variant" "${hash:17:3}" "${hash:20:12}"
}
content=$(cd "$stage" && sha256sum tolvane.exe win64/tolvane-task.xml win32/tolvane-task.xml;
          sha256sum "$root/package/tolvane.wxs" | cut -d' ' -f1)
product_code=$(code_from "Tolvane product $version $content")
# The summary's times: the commit's, so that a rebuild of it gives the same file.
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 315532800)}
saved=$(TZ=UTC date -d "@$epoch" '+%Y/%m/%d %H:%M:%S')
package_code=$(code_from "Tolvane package $version $content $saved")

# The cabinet keeps each file's time: the commit's too.
touch -d "@$epoch" "$stage/tolvane.exe" "$stage/win64/tolvane-task.xml" "$stage/win32/tolvane-task.xml"
(cd "$stage" && TZ=UTC wixl -a x86 -D Version="$version" -D ProductCode="$product_code" \
   -o "$msi" "$root/package/tolvane.wxs" 2>&1 | grep -v "^$" >&2 || true)
[ -s "$msi" ] || { echo "package.sh: wixl made no package" >&2; exit 1; }

table() { msiinfo export "$msi" "$1" | tr -d '\r'; }

# What the source cannot say to wixl:
# - which task definition each kind of Windows installs;
# - that a build of the same version with other content (a signed exe, say)
#   replaces this one too: Windows Installer compares only the first three
#   parts of a version, so 1.0.0.4 counts as the same version as well;
# - the package code and the summary's times, which wixl makes up anew.
msibuild "$msi" -q "UPDATE Component SET Condition = 'VersionNT64' WHERE Component = 'TaskOn64BitWindows'"
msibuild "$msi" -q "UPDATE Component SET Condition = 'NOT VersionNT64' WHERE Component = 'TaskOn32BitWindows'"
# Attributes are part of the Upgrade table's key, so the row is made anew:
# 513 is "migrate feature states" (1) and "include the maximum version" (512).
upgrade_code=$(table Property | sed -n 's/^UpgradeCode\t//p')
msibuild "$msi" -q "DELETE FROM Upgrade WHERE ActionProperty = 'WIX_UPGRADE_DETECTED'"
msibuild "$msi" -q "INSERT INTO Upgrade (UpgradeCode, VersionMax, Attributes, ActionProperty) VALUES ('$upgrade_code', '$version', 513, 'WIX_UPGRADE_DETECTED')"
summary="$out/_SummaryInformation.idt"
printf 'PropertyId\tValue\ni2\tl255\n_SummaryInformation\tPropertyId\n9\t%s\n12\t%s\n13\t%s\n' \
  "$package_code" "$saved" "$saved" >"$summary"
msibuild "$msi" -i "$summary"
rm -f "$summary"

# msibuild does not always say when a change failed: read them back.
table Component | grep -q $'^TaskOn64BitWindows\t.*\tVersionNT64\t' &&
  table Component | grep -q $'^TaskOn32BitWindows\t.*\tNOT VersionNT64\t' &&
  table Upgrade | grep -q $'\t513\t\tWIX_UPGRADE_DETECTED$' &&
  msiinfo suminfo "$msi" | grep -q "Revision number (UUID): $package_code" ||
  { echo "package.sh: the package's tables are not as set" >&2; exit 1; }

echo "package: ${msi#"$root"/}"
echo "product code: $product_code"
sha256sum "$msi" | cut -d' ' -f1
