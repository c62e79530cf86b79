# Reads package/task-kinds.txt, the kinds of task the package can register,
# into the array task_kinds (and what each task is into task_description);
# is_task_kind KIND says whether KIND is one. Sourced, with root set to the
# source tree.
declare -a task_kinds=()
declare -A task_description=()
while IFS=$'\t' read -r kind description; do
  task_kinds+=("$kind")
  task_description[$kind]=$description
done < <(grep -v -e '^#' -e '^$' "$root/package/task-kinds.txt")
is_task_kind() {  # KIND
  [ -n "$1" ] && [ -n "${task_description[$1]+set}" ]
}
