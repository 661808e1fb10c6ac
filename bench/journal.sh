#!/usr/bin/env bash
# Chain check and transaction dump on large journals grown from a simulated printer's
# journal: lua brenna.lua next to sha1sum of the same file in the same run (throughput
# ratio, target >= 0.25), pellin on the same file, and the peak memory of brenna.lua on
# 2 MB and 20 MB journals, which must not grow with the file.
# Usage: bench/journal.sh RELEASE_BUILD_DIR   (KUV=path picks another data maker)
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"${KUV:-$build/bin/kuv}" make-printer "$work/printer" --days 1 --seed 1 >/dev/null
template=$(ls "$work"/printer/ej/*-0001.ej)
for mb in 2 20; do "$build/bench/journal_expand" "$template" "$work/j$mb.ej" "$mb"; done

# Lowest processor time and highest peak memory of three runs: "CPU KB". Processor time
# (user + system) keeps the figures comparable on a busy machine.
measure() {
  for _ in 1 2 3; do "$build/bench/runstat" "$@"; done |
    awk 'NR == 1 || $2 < cpu { cpu = $2 } $3 > kb { kb = $3 } END { printf "%.4f %d\n", cpu, kb }'
}

cd "$build/bin"  # brenna.lua finds hash.so and quillet.so here
verdict=$(lua5.1 brenna.lua "$work/j20.ej" | tail -n 1)
[ "$verdict" = "ejFile is valid" ] || { echo "unexpected verdict: $verdict"; exit 1; }

read -r brenna_cpu brenna20_kb < <(measure lua5.1 brenna.lua "$work/j20.ej")
read -r sha_cpu _ < <(measure sha1sum "$work/j20.ej")
read -r pellin_cpu _ < <(measure ./pellin "$work/j20.ej")
read -r _ brenna2_kb < <(measure lua5.1 brenna.lua "$work/j2.ej")

bytes=$(stat -c %s "$work/j20.ej")
awk -v b="$bytes" -v t="$brenna_cpu" -v s="$sha_cpu" -v p="$pellin_cpu" 'BEGIN {
  mb = b / 1e6
  printf "journal of %.1f MB\n", mb
  printf "  lua brenna.lua  %.3f s  %7.1f MB/s\n", t, mb / t
  printf "  sha1sum         %.3f s  %7.1f MB/s\n", s, mb / s
  r = s / t
  printf "  brenna.lua / sha1sum throughput ratio %.3f (target >= 0.25: %s)\n", r, (r >= 0.25 ? "met" : "NOT met")
  printf "  pellin          %.3f s  %7.1f MB/s\n", p, mb / p
}'
echo "  brenna.lua peak memory: ${brenna2_kb} KB on 2 MB, ${brenna20_kb} KB on 20 MB"
# One read block and one line are all it holds; allow for allocator noise only.
if [ "$brenna20_kb" -gt $((brenna2_kb + 1024)) ]; then
  echo "  brenna.lua memory grows with the file size"
  exit 1
fi
