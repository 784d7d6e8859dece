#!/usr/bin/env bash
# Builds the .deb, checks it (lintian, desktop-file-validate, appstreamcli),
# installs it with apt-get, runs the installed launcher's tests (ctest -L
# package: desktop entry, gtk-launch, Wayland with and without XWayland)
# and removes the package again, checking that nothing is left behind.
#   JRN_BUILD_DIR=build-release scripts/package-test.sh
# Needs root (or sudo) for apt-get.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${JRN_BUILD_DIR:-$root/build}
build_type=${JRN_BUILD_TYPE:-Debug}
jobs=${JRN_JOBS:-$(nproc)}
source "$root/scripts/ccache-env.sh"
export DEBIAN_FRONTEND=noninteractive

"$root/scripts/install-deps.sh"
"$root/scripts/install-package-deps.sh"
source "$root/scripts/apt-packages.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" >/dev/null
fi
t0=$SECONDS
cmake --build "$build" -j "$jobs" --target jrn_installable installed_launcher_test package_rules_test \
  installed_update_test
echo "== build: $((SECONDS - t0)) s"

app_id=$(sed -n 's/^JRN_APP_ID:STRING=//p' "$build/CMakeCache.txt")
echo "-- desktop entry and AppStream metadata"
desktop-file-validate "$build/packaging/$app_id.desktop"
appstreamcli validate --no-net "$build/packaging/$app_id.metainfo.xml"

echo "-- building the package"
rm -f "$build"/dovuvuzi_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/dovuvuzi_*.deb)
dpkg-deb -f "$deb" Package Version Depends Recommends
echo "-- lintian"
status=0
report=$(lintian --fail-on error "$deb" 2>&1) || status=$?
echo "$report" | grep -v '^running with root privileges' || true
[ $status -eq 0 ] || { echo "lintian found errors" >&2; exit 1; }

remove_package() {
  if dpkg-query -W -f='${Status}' dovuvuzi 2>/dev/null | grep -q 'ok installed\|config-files'; then
    apt_get purge -y -qq dovuvuzi >/dev/null
  fi
}
# A display for the installed launcher (xvfb.sh sets its own EXIT trap,
# so it comes first and the trap below keeps its work).
source "$root/scripts/xvfb.sh"
ensure_display
# The machine is left as it was found, whatever fails.
source "$root/scripts/test-polkit.sh"
trap 'remove_package; stop_test_polkit; stop_display' EXIT
remove_package

echo "-- installing $deb"
apt_get install -y -qq "$deb" >/dev/null
program=$(readlink -f /usr/bin/dovuvuzi)
[ "$program" = /usr/lib/dovuvuzi/DovuVuzi ] || { echo "dovuvuzi -> $program" >&2; exit 1; }

echo "-- the installed launcher"
# The updater's upgrade prompt, answered for the test user ("nobody").
start_test_polkit nobody "$app_id"
(cd "$build" && JRN_REQUIRE_PACKAGE=1 ctest --output-on-failure -L package)
stop_test_polkit

echo "-- removing the package"
trap stop_display EXIT
apt_get purge -y -qq dovuvuzi >/dev/null
left=$(ls -d /usr/lib/dovuvuzi /usr/bin/dovuvuzi "/usr/share/applications/$app_id.desktop" \
          "/usr/share/metainfo/$app_id.metainfo.xml" /usr/share/doc/dovuvuzi \
          /usr/share/icons/hicolor/*/apps/dovuvuzi.png 2>/dev/null || true)
[ -z "$left" ] || { echo "left behind after purge: $left" >&2; exit 1; }
echo "package test passed"
