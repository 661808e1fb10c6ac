#!/usr/bin/env bash
# ostrel-sk -s 0 and ostrel over a full 4096-cell image, next to cat of the same image
# and to each tool's own start-up (usage text, no image), all in the same run. Each tool
# reads 512 KiB once, so its time must stay within a few milliseconds of its start-up.
# Figures are per run; CPU (user + sys) is what the verdict uses, as wall time swings
# with the load of a shared machine.
set -euo pipefail
build=$(cd "${1:?usage: bench/eprom.sh BUILD_DIR}" && pwd)
runs=${EPROM_BENCH_RUNS:-200}
limit_ms=${EPROM_BENCH_LIMIT_MS:-3}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/kuv" make-printer "$work/printer" --days 5 --seed 1 >/dev/null
cd "$work/printer"
[ "$(stat -c %s eprom.bin)" -eq $((4096 * 128)) ] || { echo "image is not 4096 cells"; exit 1; }

# Prints "wall_ms cpu_ms" of one run, averaged over $runs runs.
per_run() {
  local TIMEFORMAT='%3R %3U %3S' t
  t=$({ time (for ((i = 0; i < runs; i++)); do "$@" >/dev/null 2>&1 || true; done); } 2>&1)
  awk -v n="$runs" '{ printf "%.2f %.2f\n", $1 * 1000 / n, ($2 + $3) * 1000 / n }' <<<"$t"
}

"$build/bin/ostrel-sk" -s 0 eprom.bin >/dev/null  # warm the page cache
read -r cat_wall cat_cpu < <(per_run cat eprom.bin)
read -r sk0_wall sk0_cpu < <(per_run "$build/bin/ostrel-sk" -h)
read -r sk_wall sk_cpu < <(per_run "$build/bin/ostrel-sk" -s 0 eprom.bin)
read -r csv0_wall csv0_cpu < <(per_run "$build/bin/ostrel")
read -r csv_wall csv_cpu < <(per_run "$build/bin/ostrel" eprom.bin)

printf '%-26s %9s %9s\n' "per run, $runs runs" "wall ms" "cpu ms"
printf '%-26s %9s %9s\n' "cat eprom.bin" "$cat_wall" "$cat_cpu" \
  "ostrel-sk -h (start-up)" "$sk0_wall" "$sk0_cpu" \
  "ostrel-sk -s 0 eprom.bin" "$sk_wall" "$sk_cpu" \
  "ostrel (start-up)" "$csv0_wall" "$csv0_cpu" \
  "ostrel eprom.bin" "$csv_wall" "$csv_cpu"

status=0
verdict() {
  local name=$1 tool=$2 start=$3
  local over
  over=$(awk -v a="$tool" -v b="$start" 'BEGIN { printf "%.2f", a - b }')
  if awk -v o="$over" -v l="$limit_ms" 'BEGIN { exit !(o > l) }'; then
    echo "$name: ${over} ms CPU over its start-up, above the limit of $limit_ms ms"
    status=1
  else
    echo "$name: ${over} ms CPU over its start-up (limit $limit_ms ms): ok"
  fi
}
verdict "ostrel-sk -s 0" "$sk_cpu" "$sk0_cpu"
verdict "ostrel" "$csv_cpu" "$csv0_cpu"
exit $status
