# Named options for a test script, to be sourced at its top, before
# anything else reads its arguments:
#   . "$(dirname "${BASH_SOURCE[0]}")/../common/options.sh"
#   test_options NAME... -- "$@"
# Each NAME is given as --NAME VALUE and becomes the shell variable of that
# name, its dashes underscores (--source-dir DIR sets source_dir). Every one
# is needed, each once; a missing, repeated or unknown option ends the
# script with its usage, exit code 2. A -- among them ends the options:
# what follows it is left in the array test_operands.
test_options() {
  # Its own names start with an underscore, so that no option's variable
  # is one of them.
  local _names=() _name _usage
  while [ "$1" != -- ]; do _names+=("$1"); shift; done
  shift
  _usage="usage: ${0##*/}$(printf ' --%s VALUE' "${_names[@]}")"
  local -A _seen=()
  test_operands=()
  while [ $# -gt 0 ]; do
    if [ "$1" = -- ]; then
      shift
      test_operands=("$@")
      break
    fi
    _name=${1#--}
    if [ "$1" = "$_name" ] || [[ " ${_names[*]} " != *" $_name "* ]]; then
      echo "${0##*/}: no option $1; $_usage" >&2
      exit 2
    fi
    [ $# -ge 2 ] || { echo "${0##*/}: $1 has no value; $_usage" >&2; exit 2; }
    [ -z "${_seen[$_name]:-}" ] || { echo "${0##*/}: $1 given twice; $_usage" >&2; exit 2; }
    _seen[$_name]=1
    printf -v "${_name//-/_}" '%s' "$2"
    shift 2
  done
  for _name in "${_names[@]}"; do
    [ -n "${_seen[$_name]:-}" ] || { echo "${0##*/}: --$_name missing; $_usage" >&2; exit 2; }
  done
}
