#!/usr/bin/env bash
# The installed tree on its own: `cmake --install` into a temporary prefix, the tree moved
# elsewhere (so every run path must be relative), a printer made and served by the installed
# kuv, and nothing of the build tree on any path. Then either
#   tools:   the layout, and a short flow run by the installed tools, or
#   kestrin: the installed window program, its program directory read-only, working in a
#            per-user directory.
# usage: install_test.sh tools|kestrin BUILD_DIR LIBDIR TOOLDIR SANITIZE
set -euo pipefail
mode=$1 build=$2 libdir=$3 tooldir=$4 sanitize=$5

t=$(mktemp -d)
kuv_pid="" kestrin_pid=""
cleanup() {
  for pid in $kestrin_pid $kuv_pid; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
  chmod -R u+w "$t" 2>/dev/null
  rm -rf "$t"
}
trap cleanup EXIT
trap "exit 1" INT TERM HUP  # so that cleanup runs when the test is stopped
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$t/staged" >/dev/null
mv "$t/staged" "$t/p"
p=$t/p
tools=$p/$tooldir
mkdir -p "$t/home" "$t/work"

# A command run as a user would after installing: a clean environment, system PATH only.
# (An array, not a function, so that a command started in the background is its own $!.)
run=(env -i PATH=/usr/bin:/bin HOME="$t/home" LANG=C.UTF-8 VAMOR_PIPE_DIR="$t/pipe")
[ -n "${ASAN_OPTIONS:-}" ] && run+=(ASAN_OPTIONS="$ASAN_OPTIONS")
[ -n "${UBSAN_OPTIONS:-}" ] && run+=(UBSAN_OPTIONS="$UBSAN_OPTIONS")

echo "== a printer made and served by the installed kuv"
"${run[@]}" "$p/bin/kuv" make-printer "$t/printer" --days 2 --seed 7 --tamper 2 >/dev/null
j1=$(cd "$t/printer/ej" && ls -- *-0001.ej)
dkp=${j1%-0001.ej}
j2=$dkp-0002.ej
"${run[@]}" "$p/bin/kuv" serve "$t/printer" >"$t/kuv.log" 2>&1 &
kuv_pid=$!
until grep -q '^ready' "$t/kuv.log" 2>/dev/null; do
  kill -0 "$kuv_pid" 2>/dev/null || fail "kuv serve ended: $(cat "$t/kuv.log")"
  sleep 0.1
done

if [ "$mode" = kestrin ]; then
  echo "== kestrin from a read-only program directory"
  chmod -R a-w "$p"
  before=$(cd "$p" && find . -printf '%p %m %s\n' | sort)
  home=$t/xdg/kestrin
  # The system's D-Bus and font libraries keep allocations until exit; no leak of ours.
  "${run[@]}" XDG_DATA_HOME="$t/xdg" QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 \
    "$p/bin/kestrin" >"$t/kestrin.log" 2>&1 &
  kestrin_pid=$!
  # Deployed, and journal 1 fetched for the owner panel when the window showed.
  for _ in $(seq 1 600); do
    [ -f "$home/download" ] && [ -f "$home/$j1" ] && break
    kill -0 "$kestrin_pid" 2>/dev/null || fail "kestrin ended: $(cat "$t/kestrin.log")"
    sleep 0.2
  done
  [ -f "$home/$j1" ] || fail "kestrin did not deploy into $home ($(ls -A "$home" 2>&1 | xargs)): $(cat "$t/kestrin.log")"
  [ "$(stat -c %a "$home")" = 700 ] || fail "$home has mode $(stat -c %a "$home")"
  for tool in download varnel-sk brenna.lua libvamorctl.so; do
    [ -f "$home/$tool" ] || fail "$tool not deployed into $home"
  done
  kill -TERM "$kestrin_pid"
  status=0
  wait "$kestrin_pid" || status=$?
  kestrin_pid=""
  [ "$status" = 0 ] || fail "kestrin closed with $status: $(cat "$t/kestrin.log")"
  [ -z "$(ls -A "$home")" ] || fail "left in $home: $(ls -A "$home" | xargs)"
  [ "$(cd "$p" && find . -printf '%p %m %s\n' | sort)" = "$before" ] ||
    fail "the program directory changed"
  echo "install test (kestrin) passed"
  exit 0
fi

echo "== layout"
expected_tools="brenna.lua download hash.so libvamorctl.so ostrel ostrel-sk pellin quillet.so"
[ -f "$build/bin/vamor-audit-pdf.so" ] && expected_tools="$expected_tools vamor-audit-pdf.so"
expected_tools="$expected_tools varnel-sk"
[ "$(ls "$tools" | xargs)" = "$expected_tools" ] || fail "tool directory holds: $(ls "$tools" | xargs)"
for name in $(ls "$p/bin"); do
  case $name in kestrin | kuv | vamor-audit) ;; *) fail "unexpected command on PATH: $name" ;; esac
done
[ -x "$p/bin/kuv" ] || fail "kuv is not installed"
if [ -x "$build/app/kestrin" ]; then [ -x "$p/bin/kestrin" ] || fail "kestrin is not installed"; fi
[ -f "$p/include/vamorctl/vamorctl.h" ] || fail "no header"
[ -f "$p/$libdir/pkgconfig/vamorctl.pc" ] || fail "no pkg-config file"

echo "== --version of the commands"
version=$(PKG_CONFIG_PATH="$p/$libdir/pkgconfig" pkg-config --modversion vamorctl)
[ "$("${run[@]}" "$p/bin/kuv" --version)" = "kuv (vamor) $version" ] || fail "kuv --version"
if [ -x "$p/bin/kestrin" ]; then  # no display: it answers before opening one
  [ "$("${run[@]}" "$p/bin/kestrin" --version)" = "kestrin (vamor) $version" ] ||
    fail "kestrin --version"
fi

echo "== run paths relative to each file"
while IFS= read -r -d '' f; do
  head -c 4 "$f" | grep -q 'ELF' || continue
  readelf -d "$f" | sed -n 's/.*(R\(UN\)\?PATH).*\[\(.*\)\]/\2/p' | tr ':' '\n' | while read -r dir; do
    case $dir in '$ORIGIN' | '$ORIGIN/'*) ;; *) fail "$f has run path $dir" ;; esac
  done
done < <(find "$p" -type f -print0)

echo "== download, varnel-sk and brenna.lua from the tool directory"
cd "$t/work"
"${run[@]}" "$tools/download" -pkuv: -t 2 -o eprom.bin >/dev/null || fail "fiscal memory download"
"${run[@]}" "$tools/download" -pkuv: -j 1..2 >/dev/null || true  # ends with 1 after -j
[ -s eprom.bin ] && [ -s "$j1" ] && [ -s "$j2" ] || fail "downloads missing: $(ls)"

status=0
out=$("${run[@]}" "$tools/varnel-sk" eprom.bin "$j1") || status=$?
[ "$status" = 0 ] && [ "$(tail -n 1 <<<"$out")" = "Everything is OK" ] ||
  fail "varnel-sk on journal 1 ($status): $out"
status=0
out=$("${run[@]}" "$tools/varnel-sk" eprom.bin "$j2") || status=$?
[ "$status" = 2 ] && [ "$(tail -n 1 <<<"$out")" = "Checking failed" ] ||
  fail "varnel-sk on tampered journal 2 ($status): $out"

out=$(cd "$tools" && "${run[@]}" lua5.1 brenna.lua "$t/work/$j1")
grep -qx 'ejFile is valid' <<<"$out" || fail "brenna.lua on journal 1: $out"
out=$(cd "$tools" && "${run[@]}" lua5.1 brenna.lua "$t/work/$j2")
grep -qx 'ejFile invalid' <<<"$out" || fail "brenna.lua on tampered journal 2: $out"

if [ -x "$p/bin/vamor-audit" ]; then
  echo "== the installed vamor-audit, its PDF renderer found in the tool directory"
  mkdir -p "$t/audit" && cp eprom.bin "$j1" "$t/audit/"
  status=0
  "${run[@]}" "$p/bin/vamor-audit" -q "$t/audit" --html "$t/audit.html" >/dev/null || status=$?
  # Journal 2 of the printer is not there: a missing journal, exit 2.
  [ "$status" = 2 ] && [ -s "$t/audit.html" ] || fail "vamor-audit ($status)"
  if [ -f "$build/bin/vamor-audit-pdf.so" ]; then
    status=0
    "${run[@]}" "$p/bin/vamor-audit" -q "$t/audit" --pdf "$t/audit.pdf" >/dev/null || status=$?
    [ "$status" = 2 ] && [ "$(head -c 5 "$t/audit.pdf")" = "%PDF-" ] || fail "vamor-audit --pdf ($status)"
  fi
fi

echo "== a C program built with pkg-config against the installed libvamorctl"
cat >"$t/link.c" <<'C'
#include <stdio.h>
#include <vamorctl/vamorctl.h>

int main(void) {
  AnswerRecord rec;
  if (!vamorOpen("kuv:", 0)) return 1;
  int ok = vamorCommand(&rec, "EJFS=%d", 1);
  if (ok) printf("%s\n", rec.fields[1].value);
  vamorClose();
  return ok ? 0 : 2;
}
C
flags=()
[ "$sanitize" = 1 ] && flags=(-fsanitize=address,undefined)
# shellcheck disable=SC2046
cc -std=c99 -Wall -Werror "${flags[@]}" "$t/link.c" -o "$t/link" \
  $(PKG_CONFIG_PATH="$p/$libdir/pkgconfig" pkg-config --cflags --libs vamorctl)
out=$("${run[@]}" "$t/link") || fail "linked program: $out"
[ -n "$out" ] || fail "linked program printed no journal date"

echo "install test (tools) passed"
