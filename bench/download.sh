#!/usr/bin/env bash
# Downloader throughput against the simulated printer, as ratios to baselines of the
# same run. Over the pipe: commands per second of a 512 KiB fiscal memory dump and of a
# 2 MiB journal fetch, next to bare vamorCommand round trips of the same commands
# (target >= 0.5). Over a pseudo-terminal paced at 115200 baud: journal payload bytes per
# second over the line's 11,520 bytes per second (target >= 0.6).
set -euo pipefail
build=$(cd "${1:?usage: bench/download.sh RELEASE_BUILD_DIR}" && pwd)
bin=$build/bin
rtt=$build/bench/download_rtt
work=$(mktemp -d)
gateway=""
serial=""
cleanup() {
  for pid in $gateway $serial; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits until a kuv announcement file says "ready" (or the kuv process has ended).
wait_ready() {
  local file=$1 pid=$2
  for _ in $(seq 1 3000); do
    grep -qx ready "$file" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  echo "kuv did not start: $(cat "$file")" >&2
  exit 1
}
now() { date +%s.%N; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

printer=$work/printer
"$bin/kuv" make-printer "$printer" --days 1 --seed 3 >/dev/null
first=$(ls "$printer"/ej/*-0001.ej)
big=${first%-0001.ej}-0099.ej
# A 2 MiB journal made of real journal text, so escaping costs what it costs in use.
while [ "$(stat -c %s "$big" 2>/dev/null || echo 0)" -lt 2097152 ]; do cat "$first" >>"$big"; done
truncate -s 2097152 "$big"

export VAMOR_PIPE_DIR=$work/pipe
"$bin/kuv" serve "$printer" >"$work/kuv.out" 2>&1 &
gateway=$!
wait_ready "$work/kuv.out" "$gateway"
mkdir "$work/dl"
cd "$work/dl"

t0=$(now)
"$bin/download" -pkuv: -t 2 -o eprom.bin >dump.out
t1=$(now)
cmp -s eprom.bin "$printer/eprom.bin" || { echo "dump differs" >&2; exit 1; }
dump_cmds=$((3 + $(stat -c %s eprom.bin) / 64))
dump_rate=$(awk -v n="$dump_cmds" -v a="$t0" -v b="$t1" 'BEGIN { printf "%.0f", n / (b - a) }')
dump_raw=$("$rtt" kuv: dump "$dump_cmds")

t0=$(now)
"$bin/download" -pkuv: -j 99 >ej.out || true
t1=$(now)
cmp -s "$(basename "$big")" "$big" || { echo "journal differs" >&2; exit 1; }
# EJFS, EJOP and EJCL, and one read for every progress update.
ej_cmds=$((3 + $(tr -cd '\r' <ej.out | wc -c)))
ej_rate=$(awk -v n="$ej_cmds" -v a="$t0" -v b="$t1" 'BEGIN { printf "%.0f", n / (b - a) }')
ej_raw=$("$rtt" kuv: journal 99)

printf "%-28s %10s %12s %7s\n" "pipe" "download/s" "raw rtt/s" "ratio"
printf "%-28s %10s %12s %7s\n" "dump 512 KiB ($dump_cmds cmds)" "$dump_rate" "$dump_raw" \
  "$(ratio "$dump_rate" "$dump_raw")"
printf "%-28s %10s %12s %7s\n" "journal 2 MiB ($ej_cmds cmds)" "$ej_rate" "$ej_raw" \
  "$(ratio "$ej_rate" "$ej_raw")"

"$bin/kuv" serial "$printer" --pty --baud 115200 >"$work/serial.out" 2>&1 &
serial=$!
wait_ready "$work/serial.out" "$serial"
pty=$(sed -n 's/^pty: //p' "$work/serial.out")
rm -f "$(basename "$first")"
t0=$(now)
"$bin/download" -p "com:$pty(115200,N,8,1)" -j 1 >serial.dl 2>/dev/null || true
t1=$(now)
cmp -s "$(basename "$first")" "$first" || { echo "serial journal differs" >&2; exit 1; }
size=$(stat -c %s "$first")
rate=$(awk -v n="$size" -v a="$t0" -v b="$t1" 'BEGIN { printf "%.0f", n / (b - a) }')
printf "serial 115200 journal %d bytes: %s B/s of 11520 B/s, ratio %s (target 0.6)\n" \
  "$size" "$rate" "$(ratio "$rate" 11520)"
