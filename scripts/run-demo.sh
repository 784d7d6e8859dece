#!/usr/bin/env bash
# Builds the launcher and runs it on the bundled demo deployment: the
# loopback stand-in of the platform's services and an installation folder
# laid out as the installer would (build/demo).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${JRN_BUILD_DIR:-$root/build}
demo=$build/demo

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j "$(nproc)" --target DovuVuzi vornui_sample Update BugReport \
  platform_server jrn_engine_extension

# The installation: the launcher, its plug-in, updater and crash reporter,
# the engine's web-process extension and the demo configuration.
rm -rf "$demo" && mkdir -p "$demo/Config/pki" "$demo/xdg"
cp "$build/out/DovuVuzi" "$build/out/libVornUI.so" "$build/out/Update" \
   "$build/out/BugReport" "$demo/"
cp -r "$build/out/engine" "$demo/"
cp "$root"/deploy/demo/Config/* "$demo/Config/"
# The registry stand-in lives under the first XDG config folder: keep the
# demo's own out of /etc.
export XDG_CONFIG_DIRS=$demo/xdg

source "$root/scripts/xvfb.sh"
ensure_display

"$build/out/platform_server" --deployment "$demo/Config/deployment.ini" \
  --pki-dir "$demo/Config/pki" --static-dir "$root/deploy/demo/web" \
  --address 127.0.0.2 --address 127.0.0.3 --address 127.0.0.4 \
  --https-port 18443 --http-port 18080 >"$demo/platform_server.log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true; kill ${JRN_XVFB_PID:-} 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  grep -q "platform server ready" "$demo/platform_server.log" && break
  sleep 0.1
done
grep -q "platform server ready" "$demo/platform_server.log" ||
  { cat "$demo/platform_server.log"; echo "the stand-in did not start" >&2; exit 1; }

echo "Running $demo/DovuVuzi (logs: $demo/DovuVuzi_log01.txt)"
status=0
"$demo/DovuVuzi" "$@" || status=$?
echo "DovuVuzi exited with $status"
exit $status
