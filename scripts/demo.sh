#!/usr/bin/env bash
# The main job: installs what is missing, builds, makes a demo printer (one journal of it
# tampered) unless there is one, starts the gateway kuv on it and opens the window program
# kestrin. Without a display the same flow runs on the command line.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/setup.sh
scripts/build-opt.sh

bin=$root/build-opt/bin
demo=$root/demo
printer=$demo/printer
export VAMOR_PIPE_DIR=$demo/pipe   # the tools started below and by kestrin inherit it

if [ ! -f "$printer/eprom.bin" ]; then
  echo "Making a demo printer in $printer (journal 3 tampered)"
  "$bin/kuv" make-printer "$printer" --days 5 --seed 2009 --tamper 3 >/dev/null
fi

kuv_pid=""
stop_kuv() { [ -n "$kuv_pid" ] && kill "$kuv_pid" 2>/dev/null && wait "$kuv_pid" 2>/dev/null; true; }
trap stop_kuv EXIT
mkdir -p "$demo"
"$bin/kuv" serve "$printer" >"$demo/kuv.log" 2>&1 &
kuv_pid=$!
for _ in $(seq 1 600); do
  grep -q '^ready' "$demo/kuv.log" && break
  kill -0 "$kuv_pid" 2>/dev/null || { cat "$demo/kuv.log" >&2; exit 1; }
  sleep 0.05
done
grep -q '^ready' "$demo/kuv.log" || { echo "kuv did not start" >&2; exit 1; }
echo "kuv serves the demo printer (VAMOR_PIPE_DIR=$VAMOR_PIPE_DIR)"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$root/build-opt/app/kestrin" ]; then
  # kestrin writes its tools into its own directory and runs them there.
  echo "Opening kestrin; close its window to end the demo."
  (cd "$root/build-opt/app" && ./kestrin)
  exit 0
fi

# No display: the window's flow on the command line, in a directory of its own holding the
# tools as kestrin would deploy them.
work=$demo/cli
rm -rf "$work"
mkdir -p "$work"
for f in download libvamorctl.so varnel-sk ostrel ostrel-sk pellin hash.so quillet.so brenna.lua; do
  cp "$bin/$f" "$work/"
done
cd "$work"
lua=$(command -v lua5.1 || command -v lua)

echo
echo "== Fiscal memory: download -pkuv: -t 2 -o eprom.bin"
./download -pkuv: -t 2 -o eprom.bin | tr '\r' '\n' | grep -v '^ *$' | tail -n 2
echo
echo "== Journal list: download -pkuv: -l"
./download -pkuv: -l | tee ejlist
echo
echo "== Chain check (brenna.lua) and cross-check with the fiscal memory (varnel-sk)"
status=0
while read -r _date _time _size name; do
  [ -n "${name:-}" ] || continue
  number=${name##*-}
  number=${number%%.*}
  ./download -pkuv: -j "$number" >/dev/null || true
  if [ ! -f "$name" ]; then
    printf '%s  download failed\n' "$name"
    status=1
    continue
  fi
  chain=$("$lua" brenna.lua "$name" | grep '^ejFile' || true)
  cross=$(./varnel-sk eprom.bin "$name" | tail -n 1 || true)
  if [ "$chain" = "ejFile is valid" ]; then chain_text="chain OK"; else chain_text="chain BROKEN"; fi
  if [ "$cross" = "Everything is OK" ]; then cross_text="cross-check OK"; else cross_text="cross-check FAILED"; fi
  if [ "$chain_text $cross_text" = "chain OK cross-check OK" ]; then verdict="GENUINE"; else verdict="NOT TRUSTWORTHY"; fi
  printf '%s  %-12s %-18s %s\n' "$name" "$chain_text" "$cross_text" "$verdict"
done < ejlist
echo
echo "No display was found, so the window program kestrin was not opened. To get the"
echo "window, run scripts/demo.sh again in a desktop session (DISPLAY set), or run"
echo "scripts/screenshots.sh to see it: PNGs of the window in build/screenshots/."
echo
echo "== The whole printer: vamor-audit -p kuv: -o $demo/fetched (download, then every journal"
echo "   against the fiscal memory in one run; the report in $demo/audit.json)"
rm -rf "$demo/fetched"
audit_status=0
"$bin/vamor-audit" -p kuv: -o "$demo/fetched" --json "$demo/audit.json" 2>"$demo/audit.log" ||
  audit_status=$?
# 2 is the audit's verdict on the tampered journal; 1 means it could not be made.
if [ "$audit_status" -eq 1 ]; then
  cat "$demo/audit.log" >&2
  status=1
fi
exit "$status"
