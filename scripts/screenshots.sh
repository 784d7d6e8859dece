#!/usr/bin/env bash
# Renders the launcher's windows on the demo deployment under a private Xvfb
# (with trayer as the tray) and writes them to docs/images/:
#   main-window.png   the main window with the demo web client
#   tray-menu.png     the tray icon's menu (right click)
#   chat-window.png   the customer-service chat window
#   updater-downloading.png, updater-failed.png   the updater's window
#   crash-reporter.png  the crash reporter's window
#   JRN_BUILD_DIR=build scripts/screenshots.sh [output folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${JRN_BUILD_DIR:-$root/build}
out=${1:-$root/docs/images}
work=$build/screenshots
source "$root/scripts/ccache-env.sh"

"$root/scripts/install-deps.sh"
[ -f "$build/CMakeCache.txt" ] ||
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j "$(nproc)" --target DovuVuzi vornui_sample BugReport Update \
  platform_server jrn_engine_extension

# The installation, as scripts/run-demo.sh lays it out.
rm -rf "$work" && mkdir -p "$work/Config/pki" "$work/xdg" "$work/run" "$work/home" "$out"
chmod 700 "$work/run"
cp "$build/out/DovuVuzi" "$build/out/libVornUI.so" "$build/out/BugReport" "$build/out/Update" \
  "$work/"
mkdir -p "$work/engine" && cp "$build/out/engine/libjrn_engine_extension.so" "$work/engine/"
cp "$root"/deploy/demo/Config/* "$work/Config/"
# The next build, for the updater's window.
mkdir -p "$work/updates"
"$root/tools/update_packages/make-update-archive.sh" "$work" 1.0.0.2 "$work/updates/next.tar.gz"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

# A private display of the size the README shows, whatever DISPLAY says.
for n in $(seq 140 180); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
done
Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=":$n"
for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
# A plain background, and a tray host along the bottom edge, where a
# taskbar is.
xsetroot -solid '#3b4252' 2>/dev/null || true
trayer --edge bottom --align left --widthtype pixel --width 64 --height 40 \
  --SetDockType false --SetPartialStrut false --expand false >/dev/null 2>&1 &
pids+=($!)

"$build/out/platform_server" --deployment "$work/Config/deployment.ini" \
  --pki-dir "$work/Config/pki" --static-dir "$root/deploy/demo/web" \
  --address 127.0.0.2 --address 127.0.0.3 --address 127.0.0.4 \
  --https-port 18443 --http-port 18080 --update-dir "$work/updates" \
  --stall-update-after 3000000 >"$work/platform_server.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  grep -q "platform server ready" "$work/platform_server.log" && break
  sleep 0.1
done

env -u WAYLAND_DISPLAY XDG_CONFIG_DIRS="$work/xdg" XDG_RUNTIME_DIR="$work/run" HOME="$work/home" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_CONFIG_HOME="$work/home/.config" \
  WEBKIT_DISABLE_COMPOSITING_MODE=1 \
  "$work/DovuVuzi" >"$work/launcher.log" 2>&1 &
launcher=$!
pids+=($launcher)

# Waits up to $2 seconds for the launcher's log to say $1.
wait_log() {
  for _ in $(seq 1 $(($2 * 10))); do
    grep -q "$1" "$work/launcher.log" && return 0
    kill -0 "$launcher" 2>/dev/null || break
    sleep 0.1
  done
  echo "the launcher did not get to: $1 (log: $work/launcher.log)" >&2
  return 1
}
# Captures the screen area of window $1 into $2.
shoot_window() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$2"
  echo "wrote $2 (${WIDTH}x${HEIGHT})"
}

wait_log "OnLoadEnd" 60
sleep 2  # the page's first frame after load
# The main window: the launcher's window of the size it logged.
size=$(sed -n 's/.*SmallScreen: [01], width: \([0-9]*\),height: \([0-9]*\).*/\1x\2/p' "$work/launcher.log" | head -n1)
main_window() {
  local id X Y WIDTH HEIGHT SCREEN WINDOW
  for id in $(xdotool search --onlyvisible --pid "$launcher" --name ''); do
    eval "$(xdotool getwindowgeometry --shell "$id")"
    [ "${WIDTH}x${HEIGHT}" = "$size" ] && { echo "$id"; return 0; }
  done
  return 1
}
main=$(main_window) || { echo "no main window of $size" >&2; exit 1; }
shoot_window "$main" "$out/main-window.png"

# The tray menu: a right click on the icon that trayer embeds.
wait_log "Tray icon added" 10
# The icon is the launcher's small window that trayer embeds.
tray_icon() {
  local id X Y WIDTH HEIGHT SCREEN WINDOW
  for id in $(xdotool search --onlyvisible --pid "$launcher" --name ''); do
    eval "$(xdotool getwindowgeometry --shell "$id")"
    [ "$WIDTH" -le 64 ] && [ "$HEIGHT" -le 64 ] && { echo "$id"; return 0; }
  done
  return 1
}
for _ in $(seq 1 100); do tray=$(tray_icon) && break; sleep 0.1; done
[ -n "${tray:-}" ] || { echo "no tray icon" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$tray")"
echo "tray icon at ${X},${Y} ${WIDTH}x${HEIGHT}"
icon_left=$X icon_right=$((X + WIDTH))
before=$(xdotool search --onlyvisible --pid "$launcher" --name '' | sort)
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
menu=""
for _ in $(seq 1 50); do
  menu=$(comm -13 <(echo "$before") <(xdotool search --onlyvisible --pid "$launcher" --name '' | sort) | head -n1)
  [ -n "$menu" ] && break
  sleep 0.1
done
[ -n "$menu" ] || { echo "no tray menu appeared" >&2; exit 1; }
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$menu")"
echo "tray menu at ${X},${Y} ${WIDTH}x${HEIGHT}"
# The menu with the tray icon it belongs to, down to the screen's edge.
left=$(( (X < icon_left ? X : icon_left) - 16 )); [ $left -ge 0 ] || left=0
right=$(( (X + WIDTH > icon_right ? X + WIDTH : icon_right) + 16 ))
top=$((Y - 16)); [ $top -ge 0 ] || top=0
import -window root -crop "$((right - left))x$((1080 - top))+${left}+${top}" +repage \
  "$out/tray-menu.png"
echo "wrote $out/tray-menu.png"
xdotool key Escape
sleep 0.5

# The chat window: the page's "online_customer_service" button (the demo
# page's layout is fixed in CSS pixels).
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove $((X + 200)) $((Y + 277)) click 1
chat=$(timeout 30 xdotool search --sync --onlyvisible --name '^在线客服$' | head -n1) ||
  { echo "the chat window did not open" >&2; exit 1; }
sleep 3  # the chat page's load
shoot_window "$chat" "$out/chat-window.png"

# The updater's window, run as the launcher hands over (its own runtime
# folder, so the running launcher's claim is not waited for): first while
# the stand-in holds the download after 3 MB, then, resumed, with a digest
# the package does not have.
run_updater() {
  env -u WAYLAND_DISPLAY XDG_CONFIG_DIRS="$work/xdg" XDG_RUNTIME_DIR="$work/run-update" \
    HOME="$work/home" "$work/Update" -hwnd:0 -channel:demo -ver:1.0.0.1 -exename:DovuVuzi \
    -quitmsgid:2135 -url:https://www.platform.test:18443/ -prod:演示平台 -newver:1.0.0.2 \
    -downloadurl:https://api.platform.test:18443/updates/next.tar.gz "-md5:$1" \
    >>"$work/update.log" 2>&1 &
  updater=$!
  pids+=($updater)
}
updater_window() {
  timeout 30 xdotool search --sync --onlyvisible --pid "$updater" --class DovuVuziUpdateWindow |
    head -n1
}
mkdir -p "$work/run-update" && chmod 700 "$work/run-update"
run_updater "$(md5sum "$work/updates/next.tar.gz" | cut -d' ' -f1)"
window=$(updater_window) || { echo "the updater's window did not open" >&2; exit 1; }
for _ in $(seq 1 300); do
  grep -q "Update: downloading" "$work/update.log" && break
  sleep 0.1
done
sleep 1  # the first 3 MB are in; the stand-in holds the rest back
shoot_window "$window" "$out/updater-downloading.png"
kill -9 "$updater"
run_updater 00000000000000000000000000000000
window=$(updater_window) || { echo "the updater's window did not open" >&2; exit 1; }
for _ in $(seq 1 300); do
  grep -q "Update failed" "$work/update.log" && break
  sleep 0.1
done
sleep 1
shoot_window "$window" "$out/updater-failed.png"
kill -9 "$updater"

# The crash reporter's window, as the crash handler starts it, for a dump
# the launcher left (the window reads only its name and size; it is not
# sent: the reporter is ended before any choice).
mkdir -p "$work/Data/Dumps"
head -c 49152 /dev/zero >"$work/Data/Dumps/DovuVuzi._1.0.0.1_demo_$(date +%s).dmp"
env -u WAYLAND_DISPLAY XDG_CONFIG_DIRS="$work/xdg" XDG_RUNTIME_DIR="$work/run" \
  HOME="$work/home" XDG_STATE_HOME="$work/home/.local/state" \
  "$work/BugReport" DovuVuzi >>"$work/bugreport.log" 2>&1 &
reporter=$!
pids+=($reporter)
window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$reporter" \
  --class DovuVuziBugReport | head -n1) ||
  { echo "the crash reporter's window did not open" >&2; exit 1; }
sleep 1
shoot_window "$window" "$out/crash-reporter.png"
kill -9 "$reporter"
