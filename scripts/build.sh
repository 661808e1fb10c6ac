#!/usr/bin/env bash
# Configures and builds the sanitizer build in build/ (deliverables in build/bin).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DVAMOR_SANITIZE=ON >/dev/null
cmake --build build -j"$(nproc)"
