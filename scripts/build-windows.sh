#!/usr/bin/env bash
# Cross-builds the Windows programs with MinGW-w64 into build-win/ (deliverables in
# build-win/bin: vamorctl.dll, download.exe, ostrel-sk.exe, ostrel.exe, pellin.exe, kuv.exe).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-win -j"$(nproc)"
