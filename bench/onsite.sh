#!/usr/bin/env bash
# On site: a year of a printer audited over its serial line, as an inspector does it, with
# today's way of fetching it beside it in the same run. A printer of DAYS days (365) from
# kuv make-printer, served by kuv serial --pty --baud 115200:
#   first visit   vamor-audit -q -p com:PTY -o DIR: wall time, next to the line time of the
#                 bytes that had to cross (the journals compressed and the fiscal memory cells
#                 read, as the printer sends them: in base64; ten bits a byte at 115200 baud).
#                 Targets: at most 3.5 minutes, at most 1.4 x that line time.
#   second visit  the same printer 30 days later (kuv make-printer --extend 30), the same
#                 command into the same DIR. Target: at most 30 s.
#   today         the download commands the window runs over the same line: the whole
#                 fiscal memory (-t 2), the list (-l) and every journal plain (-j N). The
#                 journals are timed on every SAMPLE-th one (default 12) and scaled by their
#                 bytes; SAMPLE=1 fetches them all (a year: about ten minutes).
# Usage: bench/onsite.sh RELEASE_BUILD_DIR   (DAYS=n, SAMPLE=n)
set -euo pipefail
build=$(cd "${1:?usage: bench/onsite.sh RELEASE_BUILD_DIR}" && pwd)
bin=$build/bin
days=${DAYS:-365}
sample=${SAMPLE:-12}
baud=115200
later=30

work=$(mktemp -d /tmp/bench-onsite.XXXXXX)
kuv_pid=""
stop_kuv() {
  if [ -n "$kuv_pid" ]; then
    kill "$kuv_pid" 2>/dev/null || true
    wait "$kuv_pid" 2>/dev/null || true
  fi
  kuv_pid=""
}
trap 'stop_kuv; rm -rf "$work"' EXIT
cd "$work"
export VAMOR_PIPE_DIR=$work/pipe

# Starts kuv with the given arguments and waits for its "ready".
start_kuv() {
  "$bin/kuv" "$@" >"$work/kuv.out" 2>&1 &
  kuv_pid=$!
  for _ in $(seq 1 3000); do
    grep -qx ready "$work/kuv.out" 2>/dev/null && return 0
    kill -0 "$kuv_pid" 2>/dev/null || break
    sleep 0.01
  done
  echo "kuv did not start: $(cat "$work/kuv.out")" >&2
  exit 1
}
serial() {
  start_kuv serial printer --pty --baud "$baud"
  pty=$(sed -n 's/^pty: //p' "$work/kuv.out")
}
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
linetime() { awk -v n="$1" -v baud="$baud" 'BEGIN { printf "%.1f", n * 10 / baud }'; }

"$bin/kuv" make-printer printer --days "$days" --seed 2009 >/dev/null
plain=$(cat printer/ej/*-[0-9][0-9][0-9][0-9].ej | wc -c)

# The journals as the printer sends them compressed: fetched once over the pipe.
start_kuv serve printer
mkdir gz
(cd gz && "$bin/download" -pkuv: -z -j "1..$days" >/dev/null) || true
stop_kuv
packed=$(cat gz/*.ej.gz | wc -c)
[ "$(ls gz | wc -l)" -eq "$days" ] || { echo "the compressed journals did not all arrive" >&2; exit 1; }
awk -v d="$days" -v p="$plain" -v z="$packed" 'BEGIN {
  printf "printer: %d days; journals %.2f MB plain, %.2f MB compressed (%.1fx)\n", d, p / 1e6, z / 1e6, p / z }'

visit=no
"$bin/vamor-audit" --help 2>&1 | grep -q -- --refetch && visit=yes

serial
if [ "$visit" = yes ]; then
  t0=$(now)
  status=0
  "$bin/vamor-audit" -q -p "com:$pty" -o visit --json visit.json >visit.out 2>visit.err || status=$?
  first=$(since "$t0")
  [ "$status" -eq 0 ] || { echo "first visit ended with $status: $(cat visit.out visit.err)" >&2; exit 1; }
fi

# Today: the window's download commands, the journals on a sample.
mkdir today
cd today
t0=$(now)
"$bin/download" -p"com:$pty" -t 2 -o eprom.bin >/dev/null 2>&1
dump=$(since "$t0")
t0=$(now)
"$bin/download" -p"com:$pty" -l >list 2>/dev/null
listing=$(since "$t0")
[ "$(wc -l <list)" -eq "$days" ] || { echo "the list has $(wc -l <list) journals" >&2; exit 1; }
t0=$(now)
for ((n = 1; n <= days; n += sample)); do "$bin/download" -p"com:$pty" -j "$n" >/dev/null 2>&1 || true; done
journals=$(since "$t0")
sampled=$(cat ./*.ej | wc -c)
cd ..
stop_kuv
cmp -s today/eprom.bin printer/eprom.bin || { echo "today's dump differs" >&2; exit 1; }
today=$(awk -v d="$dump" -v l="$listing" -v j="$journals" -v s="$sampled" -v p="$plain" \
  'BEGIN { printf "%.1f", d + l + j * p / s }')

if [ "$visit" = yes ]; then
  "$bin/kuv" make-printer printer --extend "$later" >/dev/null
  serial
  t0=$(now)
  status=0
  "$bin/vamor-audit" -q -p "com:$pty" -o visit >visit2.out 2>visit2.err || status=$?
  second=$(since "$t0")
  stop_kuv
  [ "$status" -eq 0 ] || { echo "second visit ended with $status: $(cat visit2.out visit2.err)" >&2; exit 1; }
fi

printf "%-46s %8s\n" "today: dump, list, every journal plain" "${today} s"
printf "  %-44s %8s\n" "fiscal memory, whole in hexadecimal" "${dump} s" \
  "journal list" "${listing} s" \
  "journals ($(( (days + sample - 1) / sample )) of $days timed, scaled)" \
  "$(awk -v j="$journals" -v s="$sampled" -v p="$plain" 'BEGIN { printf "%.1f", j * p / s }') s"
if [ "$visit" = no ]; then
  echo "first and second visit: not measured (this vamor-audit has no on-site visit: no --refetch)"
  exit 0
fi
# The cells the visit read, from its JSON report: each range's "first" and "last".
if grep -q '"whole_image": true' visit.json; then
  cells=4096
else
  cells=$(sed -n '/"cells_read"/,/]/p' visit.json | grep -o '"\(first\|last\)": [0-9]*' |
    awk '{ v[++k] = $2 } END { for (i = 1; i < k; i += 2) n += v[i + 1] - v[i] + 1; print n + 0 }')
fi
[ "${cells:-0}" -gt 0 ] || { echo "the report names no cells read" >&2; exit 1; }
# The payload: the journals compressed and the cells read. The printer sends both in
# base64 (four characters for three bytes), so the bytes as sent are 4/3 of it; the answers'
# whole text as the visit received it (framing fields, listing and status answers too) is
# its report's line_bytes.
payload=$((packed + cells * 128))
sent=$(((payload * 4 + 2) / 3))
received=$(grep -o '"line_bytes": [0-9]*' visit.json | grep -o '[0-9]*$')
line=$(linetime "$sent")
awk -v f="$first" -v s="$second" -v l="$line" -v t="$today" -v c="$cells" -v b="$sent" \
  -v p="$payload" -v r="$received" -v pl="$(linetime "$payload")" -v later="$later" 'BEGIN {
  printf "first visit: %.1f s; line time %.1f s (%d bytes as sent: journals compressed and %d cells, in base64)\n", f, l, b, c
  printf "  the answers as received: %d bytes; the payload undecoded: %d bytes, %.1f s of line (%.2f x)\n", r, p, pl, f / pl
  printf "  targets: <= 210 s %s, <= 1.4 x line time %s (%.2f)\n",
    (f <= 210 ? "met" : "NOT met"), (f <= 1.4 * l ? "met" : "NOT met"), f / l
  printf "second visit, %d days later: %.1f s, target <= 30 s %s\n", later, s, (s <= 30 ? "met" : "NOT met")
  printf "today / first visit: %.1f\n", t / f
}'
