# What the scripts that take options share, sourced first: their usage and
# --help, both read from the script's own opening comment, and how they end
# on an error. That comment gives the usage on its first line that begins
# "#   NAME " and, after its line "#   NAME --help", what --help prints: the
# rest of the comment.
script=$(basename "$0")
usage_line() { sed -n "/^#   $script /{s/^#   /usage: /p;q}" "$0"; }
usage() { usage_line >&2; exit 2; }
# Where the arguments begin with --help: the usage and the options, and the end.
answer_help() {  # ARGUMENTS...
  [ "${1:-}" = --help ] || return 0
  usage_line
  sed -n "/^#   $script --help\$/,/^[^#]/{/^#   $script --help\$/d;/^[^#]/d;s/^# \{0,1\}//p}" "$0"
  exit 0
}
# TEXT as sed's replacement takes it: a backslash, an ampersand and the |
# that the scripts' s||| commands end at, each as itself.
literal() { printf '%s' "$1" | sed -e 's/[\\&|]/\\&/g'; }  # TEXT
# An input refused (exit code 2), and a step that failed (1).
refuse() { echo "$script: $*" >&2; exit 2; }
fail() { echo "$script: $*" >&2; exit 1; }
