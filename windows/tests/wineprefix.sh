#!/bin/sh
# Makes the Wine prefix the windows tests copy: wineprefix.sh WINE WINESERVER DIR.
# A prefix that is already there is kept.
set -e
wine=$1 wineserver=$2 dir=$3
[ -f "$dir/system.reg" ] && exit 0
rm -rf "$dir"
mkdir -p "$dir"
export WINEPREFIX="$dir" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$wine" wineboot --init
"$wineserver" -w
test -f "$dir/system.reg"
