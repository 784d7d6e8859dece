#!/usr/bin/env bash
# Installs the MinGW-w64 cross compiler and Wine that the fidelity tests use
# to answer their cases through real Win32 calls. Idempotent. Only the 64-bit
# pieces: the Windows program is a 64-bit console program.
set -euo pipefail

PACKAGES=(wine64 g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64)

source "$(dirname "$0")/apt-packages.sh"
install_missing "${PACKAGES[@]}"
