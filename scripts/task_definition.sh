#!/usr/bin/env bash
# Writes one of Tolvane's task definitions from its template
# (package/<kind>-task.xml.in) in the form the Task Scheduler exports its
# own: UTF-16 with a byte-order mark, CRLF lines, no placeholder left.
#   task_definition.sh KIND VARIABLE FOLDER TASK_NAME OUTPUT
#   task_definition.sh --hand-made KIND OUTPUT
#     KIND       a kind of package/task-kinds.txt (machine, administrators)
#     VARIABLE   the environment variable that names the Program Files folder
#                the exe is under (ProgramFiles(x86), ProgramFiles)
#     FOLDER     the exe's folder under it
#     TASK_NAME  the task's name, which its URI says
# --hand-made: the definition of the task a person registers by hand, as the
# release folder and the pilot's kit hold it: for %ProgramFiles%\Tolvane by
# hand, named "Tolvane by hand", a folder and a name of its own that the
# package neither replaces nor removes, the same on 64-bit and 32-bit Windows.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"
. "$root/scripts/task_kinds.sh"
hand_made="Tolvane by hand"
if [ "${1:-}" = --hand-made ]; then
  [ $# -eq 3 ] || usage
  set -- "$2" ProgramFiles "$hand_made" "$hand_made" "$3"
fi
[ $# -eq 5 ] && is_task_kind "$1" || usage
kind=$1 variable=$2 folder=$3 name=$4 output=$5
# Each placeholder stands for plain text (literal).
printf '\xff\xfe' >"$output"
sed -e "s|@PROGRAM_FILES@|%$(literal "$variable")%|" -e "s|@FOLDER@|$(literal "$folder")|" -e "s|@TASK_NAME@|$(literal "$name")|" \
    -e 's/$/\r/' "$root/package/$kind-task.xml.in" | iconv -f UTF-8 -t UTF-16LE >>"$output"
! iconv -f UTF-16 -t UTF-8 "$output" | grep -q '@[A-Z_]*@' || fail "a placeholder is left in $output"
