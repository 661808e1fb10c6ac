#!/usr/bin/env bash
# Runs the window program under Xvfb against a simulated printer (one tampered journal)
# and saves PNG screenshots of what the operator sees into build/screenshots/ (or $1), with
# the first page of the audit report it saves.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
out=$(realpath -m "${1:-$build/screenshots}")
tamper=3

[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j2 --target kestrin_shots kuv >/dev/null

work=$(mktemp -d)
kuv_pid=""
xvfb_pid=""
cleanup() {
  [ -n "$kuv_pid" ] && kill "$kuv_pid" 2>/dev/null && wait "$kuv_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Waits until FILE holds a line matching PATTERN while process PID lives.
wait_for_line() {
  local file=$1 pattern=$2 pid=$3
  for _ in $(seq 1 600); do
    grep -q "$pattern" "$file" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || { cat "$file" >&2; return 1; }
    sleep 0.05
  done
  echo "timed out waiting for '$pattern' in $file" >&2
  return 1
}

"$build/bin/kuv" make-printer "$work/printer" --days 5 --seed 2009 --tamper "$tamper" >/dev/null
export VAMOR_PIPE_DIR="$work/pipe"
"$build/bin/kuv" serve "$work/printer" >"$work/kuv.log" 2>&1 &
kuv_pid=$!
wait_for_line "$work/kuv.log" '^ready' "$kuv_pid"

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for_line "$work/display" '[0-9]' "$xvfb_pid"

mkdir -p "$work/app" "$out"
# The system's D-Bus and font libraries keep allocations until exit; no leak of ours.
DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 \
  "$build/tests/kestrin_shots" "$work/app" "$out" "$tamper"
# The first page of the audit report the window saved, as the inspector sees it printed.
pdftoppm -png -r 80 -f 1 -l 1 -singlefile "$out/audit-report.pdf" "$out/10-audit-report"
echo "Screenshots in $out"
