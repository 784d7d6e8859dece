#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   scripts/test.sh [ctest args...]    e.g. scripts/test.sh -L base
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${JRN_BUILD_DIR:-$root/build}
jobs=${JRN_JOBS:-$(nproc)}

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j "$jobs"

# Windows, browsers and the tray need a display: a private Xvfb unless one
# is given.
source "$root/scripts/xvfb.sh"
ensure_display

cd "$build"
ctest --output-on-failure -j "$jobs" "$@"
