#!/usr/bin/env bash
# The whole-printer audit on a year of journals (365 days, about 5 MB), next to what it
# replaces and what bounds it, all in this run: one gpg --verify-files over the same
# journals with the key imported beforehand (target: the audit, which also checks every
# chain, cross-checks every journal and writes its report, in at most 0.5 x that time),
# and sha1sum of the same files (the floor: reading them once); the audit of the same year
# stored as download -z fetches it (gzip). Then the audit's peak memory on 30 and on 365
# journals, which must not grow with their number.
# Usage: bench/audit.sh RELEASE_BUILD_DIR   (ROUNDS=n, default 5)
set -euo pipefail
build=$(cd "${1:?usage: bench/audit.sh RELEASE_BUILD_DIR}" && pwd)
bin=$build/bin
runstat=$build/bench/runstat
rounds=${ROUNDS:-5}

work=$(mktemp -d /tmp/bench-audit.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$bin/kuv" make-printer printer --days 365 --seed 2009 >/dev/null
mkdir year month yeargz
cp printer/eprom.bin printer/ej/*.ej year/
cp printer/eprom.bin month/
files=(year/*.ej)
cp "${files[@]:0:30}" month/
cp printer/eprom.bin "${files[@]}" yeargz/
gzip yeargz/*.ej
journals=${#files[@]}
bytes=$(cat "${files[@]}" | wc -c)
awk -v n="$journals" -v b="$bytes" 'BEGIN { printf "journals: %d, %.1f MB\n", n, b / 1e6 }'

mkdir -m 700 ring
"$bin/ostrel-sk" -k year/eprom.bin | gpg --homedir ring --no-autostart --batch --import 2>/dev/null

status=0
"$bin/vamor-audit" -q year --json "$work/r.json" >/dev/null || status=$?
[ "$status" -eq 0 ] || { echo "the audit of the genuine year ended with $status"; exit 1; }

# Lowest wall and processor time of the rounds and the highest peak memory: "WALL CPU KB".
measure() {
  for ((i = 0; i < rounds; i++)); do "$runstat" "$@" 2>/dev/null || true; done |
    awk 'NR == 1 || $1 < wall { wall = $1 } NR == 1 || $2 < cpu { cpu = $2 }
         $3 > kb { kb = $3 } END { printf "%.4f %.4f %d\n", wall, cpu, kb }'
}

cd year
read -r a_wall a_cpu a_kb < <(measure "$bin/vamor-audit" -q . --json "$work/r.json")
read -r a1_wall a1_cpu _ < <(measure "$bin/vamor-audit" -q -j 1 . --json "$work/r1.json")
read -r g_wall g_cpu _ < <(measure gpg --homedir "$work/ring" --no-autostart --batch \
  --status-fd=1 --verify-files ./*.ej)
read -r s_wall s_cpu _ < <(measure sha1sum ./*.ej)
cd ../yeargz
read -r z_wall z_cpu _ < <(measure "$bin/vamor-audit" -q . --json "$work/z.json")
cd ../month
read -r _ _ m_kb < <(measure "$bin/vamor-audit" -q . --json "$work/m.json")

awk -v aw="$a_wall" -v ac="$a_cpu" -v a1w="$a1_wall" -v a1c="$a1_cpu" -v gw="$g_wall" \
  -v gc="$g_cpu" -v sw="$s_wall" -v sc="$s_cpu" -v zw="$z_wall" -v zc="$z_cpu" \
  -v cores="$(nproc)" 'BEGIN {
  printf "                                       wall ms   cpu ms\n"
  printf "vamor-audit (%d threads)                %7.1f  %7.1f\n", cores, aw * 1000, ac * 1000
  printf "vamor-audit -j 1                        %7.1f  %7.1f\n", a1w * 1000, a1c * 1000
  printf "vamor-audit (%d threads), gzip          %7.1f  %7.1f\n", cores, zw * 1000, zc * 1000
  printf "gpg --verify-files, key imported       %7.1f  %7.1f\n", gw * 1000, gc * 1000
  printf "sha1sum of the same files              %7.1f  %7.1f\n", sw * 1000, sc * 1000
  r = aw / gw
  printf "audit / gpg: %.2f wall (target <= 0.5: %s), %.2f cpu\n", r, (r <= 0.5 ? "met" : "NOT met"), ac / gc
  printf "audit / sha1sum: %.1f wall, %.1f cpu\n", aw / sw, ac / sc
}'
echo "vamor-audit peak memory: ${m_kb} KB on 30 journals, ${a_kb} KB on ${journals}"
# Each worker holds one read block and one line per reader; the results are a few hundred
# bytes a journal. Allow for that and for allocator noise only.
if [ "$a_kb" -gt $((m_kb + 4096)) ]; then
  echo "vamor-audit memory grows with the number of journals"
  exit 1
fi
