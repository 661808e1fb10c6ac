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

now() { date +%s%N; }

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

measure() {
  local fn=$1 start end
  "$fn"  # warm the caches
  start=$(now)
  for ((i = 0; i < rounds; i++)); do "$fn"; done
  end=$(now)
  echo $(((end - start) / rounds / 1000))  # microseconds per run
}

t_tool=$(measure tool)
t_verify=$(measure bareVerify)
t_three=$(measure bareThree)

awk -v t="$t_tool" -v a="$t_verify" -v b="$t_three" 'BEGIN {
  printf "varnel-sk:                 %8.1f ms\n", t / 1000
  printf "(a) bare gpg --verify:     %8.1f ms\n", a / 1000
  printf "(b) import, trust, verify: %8.1f ms\n", b / 1000
  printf "ratio to (b): %.2f (target <= 1.3)\n", t / b
  printf "ratio to (a): %.2f (target about 4 or less)\n", t / a
}'
