#!/usr/bin/env bash
# Writes one of Tolvane's task definitions from its template
# (package/<kind>-task.xml.in) in the form the Task Scheduler exports its
# own: UTF-16 with a byte-order mark, CRLF lines, no placeholder left.
#   task_definition.sh KIND VARIABLE FOLDER TASK_NAME OUTPUT
#     KIND       a kind of package/task-kinds.txt (machine, administrators)
#     VARIABLE   the environment variable that names the Program Files folder
#                the exe is under (ProgramFiles(x86), ProgramFiles)
#     FOLDER     the exe's folder under it
#     TASK_NAME  the task's name, which its URI says
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/task_kinds.sh"
[ $# -eq 5 ] && is_task_kind "$1" ||
  { echo "usage: task_definition.sh $(IFS='|'; echo "${task_kinds[*]}") VARIABLE FOLDER TASK_NAME OUTPUT" >&2; exit 2; }
kind=$1 variable=$2 folder=$3 name=$4 output=$5
# Each placeholder stands for plain text: a backslash or an ampersand in it
# must reach sed's replacement as itself.
literal() { printf '%s' "$1" | sed -e 's/[\\&|]/\\&/g'; }
printf '\xff\xfe' >"$output"
sed -e "s|@PROGRAM_FILES@|%$(literal "$variable")%|" -e "s|@FOLDER@|$(literal "$folder")|" -e "s|@TASK_NAME@|$(literal "$name")|" \
    -e 's/$/\r/' "$root/package/$kind-task.xml.in" | iconv -f UTF-8 -t UTF-16LE >>"$output"
if iconv -f UTF-16 -t UTF-8 "$output" | grep -q '@[A-Z_]*@'; then
  echo "task_definition.sh: a placeholder is left in $output" >&2
  exit 1
fi
