#!/usr/bin/env bash
# Whole-process time of varnel-sk on a 2 MB journal, next to (a) a bare gpg --verify of
# the same file against a prepared keyring and (b) the three bare gpg commands the tool
# has to run (import, trust edit, verify) in a fresh home directory, all in this run.
set -euo pipefail
build=$(cd "${1:?usage: bench/crosscheck.sh BUILD_DIR}" && pwd)
bin=$build/bin
rounds=${ROUNDS:-20}

work=$(mktemp -d /tmp/bench-crosscheck.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$bin/kuv" make-printer printer --days 1 --seed 7 >/dev/null
journal=$(ls printer/ej/*.ej | head -n 1)
name=$(basename "$journal")
cp printer/eprom.bin eprom.bin

# Grow the signed text to 2 MB with document lines after the identity block: gpg and
# varnel-sk then have all of it to read (the signature turns bad, which costs the same).
awk -v target=$((2 * 1024 * 1024)) '
  { print }
  /^@TIA=/ && !done {
    line = sprintf("%-44s\r", "BENCH 1234567890 POLOZKA 1 ks x 1,00 A")
    size = 0
    while (size < target) { print line; size += 46 }
    done = 1
  }' "$journal" >"$name"
printf 'journal: %s, %d bytes\n' "$name" "$(stat -c %s "$name")"

"$bin/ostrel-sk" -k eprom.bin >key.asc
keyid=$("$bin/ostrel-sk" -I eprom.bin | sed 's/^KEYID://')
mkdir -m 700 ring
gpg --homedir ring --no-autostart --batch --import key.asc 2>/dev/null

tool() { "$bin/varnel-sk" eprom.bin "$name" >/dev/null || true; }

bareVerify() {
  gpg --homedir ring --no-autostart --logger-fd=2 --status-fd=1 --verify "$name" \
    >/dev/null 2>&1 || true
}

bareThree() {
  rm -rf fresh
  mkdir -m 700 fresh
  gpg --homedir fresh --no-autostart --status-fd=1 --logger-fd=2 --import <key.asc \
    >/dev/null 2>&1
  printf 'trust\n5\ny\nq\n' | gpg --homedir fresh --no-autostart --no-tty --command-fd=0 \
    --logger-fd=2 --status-fd=2 --edit-key "$keyid" >/dev/null 2>&1
  gpg --homedir fresh --no-autostart --logger-fd=2 --status-fd=1 --verify "$name" \
    >/dev/null 2>&1 || true
}

loop() {
  for ((i = 0; i < rounds; i++)); do "$1"; done
}

# Prints "wall cpu" in milliseconds per run; cpu is user + system time of all processes.
measure() {
  "$1"  # warm the caches
  local TIMEFORMAT='%R %U %S'
  { time loop "$1"; } 2>&1 |
    awk -v n="$rounds" '{ printf "%.3f %.3f\n", $1 * 1000 / n, ($2 + $3) * 1000 / n }'
}

read -r tool_wall tool_cpu < <(measure tool)
read -r a_wall a_cpu < <(measure bareVerify)
read -r b_wall b_cpu < <(measure bareThree)

awk -v tw="$tool_wall" -v tc="$tool_cpu" -v aw="$a_wall" -v ac="$a_cpu" \
  -v bw="$b_wall" -v bc="$b_cpu" 'BEGIN {
  printf "                           wall ms   cpu ms\n"
  printf "varnel-sk                  %7.1f  %7.1f\n", tw, tc
  printf "(a) bare gpg --verify      %7.1f  %7.1f\n", aw, ac
  printf "(b) import, trust, verify  %7.1f  %7.1f\n", bw, bc
  printf "ratio to (b): %.2f wall, %.2f cpu (target <= 1.3)\n", tw / bw, tc / bc
  printf "ratio to (a): %.2f wall, %.2f cpu (target about 4 or less)\n", tw / aw, tc / ac
}'
