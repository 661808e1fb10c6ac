#!/usr/bin/env bash
# The Debian package made by CPack from this build: lintian finds no error, it holds
# exactly the expected files, every command and tool has a manual page that man reads
# without a warning. With CI set and as root it is installed with apt-get, its commands run
# once, and it is removed again, also when a check fails, with whatever apt-get brought.
# usage: package_test.sh BUILD_DIR TOOLDIR LIBDIR
set -euo pipefail
build=$1 tooldir=$2 libdir=$3

t=$(mktemp -d)
chmod 755 "$t"  # apt-get reads the package as its own user
before=""
cleanup() {
  if [ -n "$before" ]; then
    echo "== removing the package again"
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=600 vamor >/dev/null
    added=$(comm -13 <(echo "$before") <(dpkg-query -W -f='${Package}\n' | sort))
    if [ -n "$added" ]; then
      # shellcheck disable=SC2086
      DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=600 $added >/dev/null
    fi
  fi
  rm -rf "$t"
}
trap cleanup EXIT
trap "exit 1" INT TERM HUP  # so that cleanup runs when the test is stopped
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

echo "== cpack"
cpack --config "$build/CPackConfig.cmake" -B "$t/out" >"$t/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$t/cpack.log")"
deb=$(ls "$t"/out/*.deb)
dpkg-deb -I "$deb" | sed -n 's/^ \(Package\|Version\|Depends\):/  \1:/p'

echo "== lintian"
status=0
lintian --fail-on error --tag-display-limit 0 "$deb" >"$t/lintian.log" 2>&1 || status=$?
grep -v 'running with root privileges' "$t/lintian.log" || true
[ "$status" = 0 ] || fail "lintian reports errors (status $status)"

echo "== contents"
commands="kuv"
[ -x "$build/app/kestrin" ] && commands="kestrin $commands"
[ -x "$build/bin/vamor-audit" ] && commands="$commands vamor-audit"
tools="download ostrel-sk ostrel varnel-sk pellin brenna.lua"
{
  for c in $commands; do echo "usr/bin/$c" "usr/share/man/man1/$c.1.gz"; done
  for f in $tools hash.so quillet.so libvamorctl.so; do echo "usr/$tooldir/$f"; done
  [ -f "$build/bin/vamor-audit-pdf.so" ] && echo "usr/$tooldir/vamor-audit-pdf.so"
  for f in $tools; do echo "usr/share/man/man1/$f.1vamor.gz"; done
  echo usr/include/vamorctl/vamorctl.h "usr/$libdir/pkgconfig/vamorctl.pc"
  echo usr/share/doc/vamor/copyright usr/share/doc/vamor/changelog.gz
  if [ -x "$build/app/kestrin" ]; then
    echo usr/share/applications/kestrin.desktop usr/share/icons/hicolor/scalable/apps/kestrin.svg
  fi
} | tr ' ' '\n' | sort >"$t/expected"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort >"$t/actual"
diff "$t/expected" "$t/actual" >"$t/diff" || fail "contents differ from the layout (< expected, > packaged):
$(cat "$t/diff")"

echo "== manual pages"
dpkg-deb -x "$deb" "$t/root"
for page in "$t"/root/usr/share/man/man1/*; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done

if [ -z "${CI:-}" ] || [ "$(id -u)" != 0 ]; then
  echo "package test passed (installation left out: it runs only with CI set, as root)"
  exit 0
fi
if dpkg-query -W -f='${Status}' vamor 2>/dev/null | grep -q 'install ok installed'; then
  echo "package test passed (installation left out: vamor is installed here already)"
  exit 0
fi

echo "== apt-get install"
before=$(dpkg-query -W -f='${Package}\n' | sort)
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  -o DPkg::Lock::Timeout=600 "$deb" >"$t/apt.log" 2>&1 || fail "apt-get install: $(cat "$t/apt.log")"

echo "== the installed commands"
mkdir -p "$t/work"
cd "$t/work"
kuv make-printer "$t/printer" --days 1 --seed 3 >/dev/null || fail "kuv make-printer"
j1=$(ls "$t"/printer/ej/*-0001.ej)
/usr/"$tooldir"/ostrel-sk -F "$t/printer/eprom.bin" | grep -q '^FISCALID:' || fail "ostrel-sk"
out=$(/usr/"$tooldir"/varnel-sk "$t/printer/eprom.bin" "$j1") || fail "varnel-sk: $out"
[ "$(tail -n 1 <<<"$out")" = "Everything is OK" ] || fail "varnel-sk: $out"
out=$(cd /usr/"$tooldir" && lua5.1 brenna.lua "$j1")
grep -qx 'ejFile is valid' <<<"$out" || fail "brenna.lua: $out"
version=$(dpkg-deb -f "$deb" Version)
[ "$(pkg-config --modversion vamorctl)" = "$version" ] || fail "pkg-config"
[ "$(kuv --version)" = "kuv (vamor) $version" ] || fail "kuv --version"
if [ -x /usr/bin/kestrin ]; then
  [ "$(kestrin --version)" = "kestrin (vamor) $version" ] || fail "kestrin --version"
fi
for c in $commands $tools; do
  man -w "$c" | grep -q '^/usr/share/man/man1/' || fail "man $c"
done

echo "package test passed"
