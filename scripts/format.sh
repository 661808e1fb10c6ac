#!/usr/bin/env bash
# One style for every C and C++ source of the tree: clang-format with .clang-format.
#   scripts/format.sh          formats them in place
#   scripts/format.sh --check  lists the sources that differ and fails (a test runs this)
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format}
mapfile -t sources < <(git ls-files '*.c' '*.cpp' '*.h')
if [ "${1:-}" != "--check" ]; then
  "$format" -i "${sources[@]}"
  exit 0
fi
if ! report=$("$format" --dry-run --Werror "${sources[@]}" 2>&1); then
  echo 'not formatted (scripts/format.sh formats them):' >&2
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/  \1/p' <<<"$report" | sort -u >&2
  exit 1
fi
echo "${#sources[@]} sources formatted"
