#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Idempotent: says nothing and touches nothing when all are present.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ninja-build binutils zip file
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libssl-dev openssl ca-certificates
  libjsoncpp-dev libcrypto++-dev libpugixml-dev libminizip-dev zlib1g-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libepoxy-dev
  xvfb xauth xdotool imagemagick trayer x11-utils
  dbus-daemon dbus-session-bus-common
  fonts-wqy-microhei
  lldb
  locales
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
