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
differ=()
for f in "${sources[@]}"; do
  "$format" --dry-run --Werror "$f" 2>/dev/null || differ+=("$f")
done
if [ ${#differ[@]} -gt 0 ]; then
  printf 'not formatted (scripts/format.sh formats them):\n' >&2
  printf '  %s\n' "${differ[@]}" >&2
  exit 1
fi
echo "${#sources[@]} sources formatted"
