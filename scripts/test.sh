#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   scripts/test.sh [ctest args...]    e.g. scripts/test.sh -L base
#   JRN_BUILD_TYPE=Release JRN_BUILD_DIR=build-release scripts/test.sh
# CI (.ci/run) runs it in Release, then the package and sanitizer suites.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

build_type=${JRN_BUILD_TYPE:-Debug}
build=${JRN_BUILD_DIR:-$root/build}
jobs=${JRN_JOBS:-$(nproc)}
source "$root/scripts/ccache-env.sh"

"$root/scripts/install-deps.sh"
# MinGW-w64 and Wine for the fidelity label (Win32's own answers).
"$root/scripts/install-fidelity-deps.sh"
t0=$SECONDS
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" >/dev/null
cmake --build "$build" -j "$jobs"
echo "== build: $((SECONDS - t0)) s"

# Windows, browsers and the tray need a display: a private Xvfb unless one
# is given.
source "$root/scripts/xvfb.sh"
ensure_display

cd "$build"
t0=$SECONDS
status=0
ctest --output-on-failure -j "$jobs" "$@" || status=$?
echo "== tests: $((SECONDS - t0)) s"
exit $status
