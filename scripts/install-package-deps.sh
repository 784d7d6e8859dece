#!/usr/bin/env bash
# Installs the Debian packages the package step needs beyond the build's:
# the checkers of the .deb, its desktop entry and metadata, gtk-launch, and
# a headless Wayland compositor with XWayland. Idempotent.
set -euo pipefail

PACKAGES=(
  dpkg-dev lintian appstream desktop-file-utils libgtk-3-bin
  weston xwayland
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
