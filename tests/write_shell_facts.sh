#!/usr/bin/env bash
# Writes the shell tests' copy of the tests' facts: each line of
# tests/common/product_facts.h of the form
#   constexpr <type> kName[] = L"text";   or   constexpr <type> kName = 42;
# becomes kName='text' or kName=$((42)), for the shell tests to source (the
# path reaches them as TOLVANE_FACTS). A fact the header states otherwise
# stays unset, and a test that uses it fails on it.
#   write_shell_facts.sh HEADER OUTPUT
set -euo pipefail
{
  echo "# Written by the build from tests/common/product_facts.h: change that file, not this one."
  sed -n -E \
    -e "s/^constexpr [A-Za-z_ ]+ (k[A-Za-z0-9]+)\[\] = L?\"(.*)\";$/\1='\2'/p" \
    -e 's/^constexpr [A-Za-z_ ]+ (k[A-Za-z0-9]+) = ([0-9]+|0x[0-9A-Fa-f]+);.*$/\1=$((\2))/p' "$1" |
    sed 's/\\\\/\\/g'
} >"$2.new"
mv "$2.new" "$2"
