#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Idempotent: says nothing and touches nothing when all are present.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ninja-build ccache binutils lld zip file
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libssl-dev openssl ca-certificates
  libjsoncpp-dev libcrypto++-dev libpugixml-dev libminizip-dev zlib1g-dev libarchive-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libepoxy-dev
  # H.264/AAC for the web client's video; apt here skips recommends
  gstreamer1.0-libav gstreamer1.0-plugins-good
  xvfb xauth xdotool imagemagick trayer x11-utils openbox
  dbus-daemon dbus-session-bus-common
  fonts-wqy-microhei
  lldb
  locales
)

source "$(dirname "$0")/apt-packages.sh"
install_missing "${PACKAGES[@]}"
