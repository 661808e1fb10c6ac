#!/usr/bin/env bash
# Installs every Debian package the project needs, when one is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  clang libclang-rt-14-dev clang-format
  qt6-base-dev qt6-svg-dev libqt6svg6
  liblua5.1-0-dev lua5.1
  libssl-dev zlib1g-dev librnp-dev
  gnupg
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-apps imagemagick fonts-liberation2 fonts-dejavu-core
  poppler-utils
  procps
  tzdata
  python3
  dpkg-dev fakeroot file lintian man-db
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
