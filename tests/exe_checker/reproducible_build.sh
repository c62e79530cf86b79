#!/usr/bin/env bash
# Builds the 32-bit product and the package's custom actions twice, from the
# same sources, in two fresh build directories at different paths, and
# compares the two builds byte for byte.
#   tests/exe_checker/reproducible_build.sh --source-dir SOURCE_DIR --work-dir WORK_DIR
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../common/options.sh"
test_options source-dir work-dir -- "$@"
source_dir=$(cd "$source_dir" && pwd)
rm -rf "$work_dir"
first="$work_dir/first"
second="$work_dir/a/much/longer/path/second"
for dir in "$first" "$second"; do
  cmake -S "$source_dir" -B "$dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/toolchain-i686-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
  cmake --build "$dir" --target tolvane tolvane_setting >/dev/null
done
differ=0
for file in tolvane.exe tolvane_setting.dll; do
  sha256sum "$first/$file" "$second/$file"
  cmp "$first/$file" "$second/$file" || differ=1
done
if [ "$differ" -eq 0 ]; then
  echo "identical"
  rm -rf "$work_dir"
else
  echo "the two builds differ" >&2
  exit 1
fi
