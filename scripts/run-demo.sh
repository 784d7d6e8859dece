#!/usr/bin/env bash
# Builds the launcher and runs it on the bundled demo deployment: the
# loopback stand-in of the platform's services and an installation folder
# laid out as the installer would (<build>/demo).
#
# With a display the window stays until the tray menu's "退出" (or the
# updater's exit message). Without one the demo runs under a private Xvfb,
# saves a screenshot of the loaded page (its path is printed, or give one
# with JRN_DEMO_SCREENSHOT) and leaves through the exit message 2135.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/ccache-env.sh"
build=${JRN_BUILD_DIR:-$root/build}
demo=$build/demo
headless=0
[ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1 || headless=1

if [ "${JRN_DEMO_SKIP_BUILD:-0}" != 1 ]; then
  "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
  cmake --build "$build" -j "$(nproc)" --target DovuVuzi launcher_message vornui_sample \
    Update BugReport platform_server jrn_engine_extension
fi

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
trap 'kill $server 2>/dev/null || true; stop_display' EXIT
for _ in $(seq 1 100); do
  grep -q "platform server ready" "$demo/platform_server.log" && break
  sleep 0.1
done
grep -q "platform server ready" "$demo/platform_server.log" ||
  { cat "$demo/platform_server.log"; echo "the stand-in did not start" >&2; exit 1; }

log=$demo/launcher_stderr.txt
echo "Running $demo/DovuVuzi (log lines: $log and $demo/DovuVuzi_log01.txt)"
if [ "$headless" = 0 ]; then
  echo "The window stays until the tray menu's 退出."
  status=0
  "$demo/DovuVuzi" "$@" 2> >(tee "$log" >&2) || status=$?
  echo "DovuVuzi exited with $status"
  exit $status
fi

export WEBKIT_DISABLE_COMPOSITING_MODE=1
"$demo/DovuVuzi" "$@" 2>"$log" &
launcher=$!
loaded=0
for _ in $(seq 1 600); do
  grep -q "OnLoadEnd:" "$log" && { loaded=1; break; }
  kill -0 $launcher 2>/dev/null || break
  sleep 0.1
done
if [ "$loaded" = 1 ]; then
  sleep 1  # the page's first paint after its load end
  shot=${JRN_DEMO_SCREENSHOT:-$demo/demo-screenshot.png}
  import -window root "$shot"
  echo "Screenshot of the demo window: $shot"
else
  echo "the page did not load; see $log" >&2
fi
"$build/out/launcher_message" 2135 || true
status=0
wait $launcher || status=$?
echo "DovuVuzi exited with $status"
[ "$loaded" = 1 ] && exit $status || exit 1
