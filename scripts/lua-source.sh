#!/usr/bin/env bash
# Prints the folder of Lua 5.1's source tree for the Windows build (cmake/Lua51.cmake compiles
# lua51.dll and lua.exe from it): Debian's lua5.1 source package with its patches applied, as
# the Linux lua5.1 is built. Fetched with apt-get source once per machine into a cache named by
# its Debian version; it needs the deb-src entry that scripts/setup.sh adds.
set -euo pipefail
cache=${XDG_CACHE_HOME:-$HOME/.cache}/vamor-win
fail() {
  echo "lua-source.sh: $*; the Windows build leaves out Lua" >&2
  exit 1
}

# The version apt would fetch, from the name of the package's .dsc file.
uris=$(apt-get source --print-uris lua5.1 2>/dev/null) ||
  fail "no source package lua5.1 (a deb-src entry and apt-get update: scripts/setup.sh)"
version=$(printf '%s\n' "$uris" | sed -n "s/^'[^']*' lua5\.1_\([^ ]*\)\.dsc .*/\1/p" | head -n 1)
[ -n "$version" ] || fail "no version of lua5.1 in apt-get source --print-uris"
dir=$cache/lua5.1-$version

if [ ! -f "$dir/src/lua.h" ]; then
  mkdir -p "$cache"
  work=$(mktemp -d "$cache/.fetch.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  # Verified against the archive's signed index; dpkg-source unpacks and patches it.
  (cd "$work" && apt-get source -qq lua5.1 >/dev/null 2>"$work/log") ||
    fail "apt-get source lua5.1 failed: $(tail -n 3 "$work/log")"
  tree=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'lua5.1-*' | head -n 1)
  [ -n "$tree" ] && [ -f "$tree/src/lua.h" ] || fail "no src/lua.h in the unpacked lua5.1"
  # Whole or not at all; another build that got there first is as good.
  mv -T "$tree" "$dir" 2>/dev/null || [ -f "$dir/src/lua.h" ] || fail "cannot move it to $dir"
fi
echo "$dir"
