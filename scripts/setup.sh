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
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Debian's source packages for apt-get source (the Windows build's Lua, scripts/lua-source.sh):
# a deb-src entry for the system's own release, added when apt knows no lua5.1 source.
if ! apt-get source --print-uris lua5.1 >/dev/null 2>&1; then
  list=/etc/apt/sources.list.d/vamor-src.sources
  if [ ! -f "$list" ]; then
    . /etc/os-release
    echo "Adding $list (deb-src, Debian ${VERSION_CODENAME:-stable})"
    printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" \
      "Suites: ${VERSION_CODENAME:-stable}" "Components: main" \
      "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" | $sudo tee "$list" >/dev/null
  fi
  $sudo apt-get update -qq
fi
