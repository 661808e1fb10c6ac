#!/usr/bin/env bash
# Configures and builds the sanitizer build in build/ (deliverables in build/bin).
set -euo pipefail
cd "$(dirname "$0")/.."
# Prefix /usr as for the package (its test packs this build): Debian's multiarch LIBDIR.
cmake -S . -B build -DVAMOR_SANITIZE=ON -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build build -j"$(nproc)"
