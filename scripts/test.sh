#!/usr/bin/env bash
# Installs what is missing, builds under AddressSanitizer and UBSan, runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# First the Windows programs: the build below defines their tests (label windows) when
# build-win/bin holds them.
scripts/build-windows.sh
scripts/build.sh
cd build
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure -j"$(nproc)" "$@"
