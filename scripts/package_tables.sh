#!/usr/bin/env bash
# Reads what a built package says of itself, from its own tables:
#   package_tables.sh property MSI NAME    a row of the Property table
#   package_tables.sh exe-version MSI      tolvane.exe's version in the File table
#   package_tables.sh summary MSI FIELD    a line of the summary information
#                                          ("Comments", "Created"...)
set -euo pipefail
[ $# -ge 2 ] && [ -r "$2" ] || { echo "usage: package_tables.sh property|exe-version|summary MSI [NAME]" >&2; exit 2; }
rows() { msiinfo export "$1" "$2" | tr -d '\r' | tail -n +4; }
case "$1" in
  property) [ $# -eq 3 ] || exit 2; rows "$2" Property | awk -F'\t' -v name="$3" '$1 == name { print $2 }' ;;
  # FileName holds the short name, a bar and the long name, or one name.
  exe-version) rows "$2" File | awk -F'\t' '$3 ~ /(^|\|)tolvane\.exe$/ { print $5 }' ;;
  summary) [ $# -eq 3 ] || exit 2; msiinfo suminfo "$2" | sed -n "s/^$3: //p" ;;
  *) exit 2 ;;
esac
