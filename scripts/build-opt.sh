#!/usr/bin/env bash
# Configures and builds the optimised build in build-opt/ (deliverables in build-opt/bin,
# kestrin in build-opt/app): what the demo runs and the package holds. The tree is
# configured without tests, so its default target (which cpack builds) is the deliverables
# alone; scripts/test.sh builds and runs the tests under sanitizers in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
# Prefix /usr for the package; `cmake --install build-opt --prefix DIR` installs elsewhere.
cmake -S . -B build-opt -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVAMOR_SANITIZE=OFF \
  -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build build-opt -j"$(nproc)"
