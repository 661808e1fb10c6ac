#!/usr/bin/env bash
# Makes the Debian package from the optimised build (build-opt/vamor_VERSION_ARCH.deb) and
# shows what lintian says of it. Install it with: apt-get install ./build-opt/vamor_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build-opt.sh
rm -f build-opt/vamor_*.deb
(cd build-opt && cpack -G DEB >/dev/null)
deb=$(ls build-opt/vamor_*.deb)
lintian --fail-on error "$deb"
echo "$deb"
