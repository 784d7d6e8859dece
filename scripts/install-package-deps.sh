#!/usr/bin/env bash
# Installs the Debian packages the package step needs beyond the build's:
# the checkers of the .deb, its desktop entry and metadata, gtk-launch, and
# a headless Wayland compositor with XWayland. Idempotent.
set -euo pipefail

PACKAGES=(
  dpkg-dev lintian appstream desktop-file-utils libgtk-3-bin
  weston xwayland
  pkexec polkitd libxml2-utils dbus-daemon dbus-bin procps
)

source "$(dirname "$0")/apt-packages.sh"
install_missing "${PACKAGES[@]}"
