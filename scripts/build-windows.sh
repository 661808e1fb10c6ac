#!/usr/bin/env bash
# Cross-builds the Windows programs with MinGW-w64 into build-win/ (deliverables in
# build-win/bin: vamorctl.dll, download.exe, ostrel-sk.exe, ostrel.exe, pellin.exe, kuv.exe,
# and lua.exe, lua51.dll, hash.dll, quillet.dll, brenna.lua when Lua's source can be had).
set -euo pipefail
cd "$(dirname "$0")/.."
lua=$(scripts/lua-source.sh) || lua=""
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DVAMOR_LUA51_SOURCE="$lua" >/dev/null
cmake --build build-win -j"$(nproc)"
