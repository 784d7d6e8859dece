#!/usr/bin/env bash
# A long session of the real launcher on the stand-in of the platform's
# services, watched for growth.
#   scripts/soak.sh [minutes]      (default 10)
#
# The page (scripts/soak/soak.html, which the site's index sends the
# launcher to) sends a bridge round trip to the sample plug-in every 20 ms,
# opens the chat window (which closes itself) and loads itself again every
# 15 s; the script kills the launcher's web processes every
# $SOAK_KILL_SECONDS (150) seconds, and the launcher loads its start
# address again. Every $SOAK_SAMPLE_SECONDS (60) it prints RSS, PSS, open
# descriptors and threads of each of the launcher's processes. After the
# warm-up ($SOAK_WARMUP_MINUTES, 3, or a third of a shorter run) the later
# half of the samples is compared with the earlier half (medians): growth
# of the launcher's own process or the network process beyond
#   max(8 MiB, 5 %) of RSS or PSS, 8 descriptors, 4 threads,
# or more processes than at the start, fails the run with the figures.
# Not part of CI. JRN_BUILD_DIR picks the build folder (build-release).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/ccache-env.sh"
build=${JRN_BUILD_DIR:-$root/build-release}
minutes=${1:-10}
sample_seconds=${SOAK_SAMPLE_SECONDS:-60}
kill_seconds=${SOAK_KILL_SECONDS:-150}
warmup=${SOAK_WARMUP_MINUTES:-$((minutes < 9 ? minutes / 3 : 3))}
https_port=${SOAK_HTTPS_PORT:-28443}
http_port=${SOAK_HTTP_PORT:-28080}

if [ "${JRN_SOAK_SKIP_BUILD:-0}" != 1 ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "$(nproc)" --target DovuVuzi launcher_message vornui_sample \
    BugReport platform_server jrn_engine_extension
fi

soak=$(mktemp -d "${TMPDIR:-/tmp}/jrn-soak.XXXXXX")
install=$soak/install
mkdir -p "$install/Config/pki" "$soak/web" "$soak/xdg" "$soak/home" "$soak/run"
chmod 700 "$soak/run" "$soak/home"
cp "$build/out/DovuVuzi" "$build/out/libVornUI.so" "$build/out/BugReport" \
   "$install/"
cp -r "$build/out/engine" "$install/"
cp "$root"/scripts/soak/*.html "$soak/web/"
cp "$root/deploy/demo/Config/ver.ini" "$install/Config/"
sed -e "s/18443/$https_port/g" -e "s/18080/$http_port/g" \
    -e "s#^client_url=.*#client_url=https://web.platform.test:$https_port/index.html#" \
    -e "s#^chat_url=.*#chat_url=https://web.platform.test:$https_port/soak-chat.html#" \
    "$root/deploy/demo/Config/deployment.ini" >"$install/Config/deployment.ini"
printf '[app]\nchannel=demo\nDescription=DovuVuzi Soak\nmain_url=https://web.platform.test:%s\nuse_httpdns=1\n' \
  "$https_port" >"$install/Config/config.ini"

export HOME=$soak/home XDG_CONFIG_HOME=$soak/home/.config XDG_CACHE_HOME=$soak/home/.cache
export XDG_DATA_HOME=$soak/home/.local/share XDG_CONFIG_DIRS=$soak/xdg XDG_RUNTIME_DIR=$soak/run
export WEBKIT_DISABLE_COMPOSITING_MODE=1
source "$root/scripts/xvfb.sh"
ensure_display

server=
launcher=
finish() {
  if [ -n "$launcher" ] && kill -0 "$launcher" 2>/dev/null; then
    "$build/out/launcher_message" 2135 >/dev/null 2>&1 || true
    for _ in $(seq 1 100); do kill -0 "$launcher" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$launcher" 2>/dev/null || true
  fi
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  stop_display
  [ "${SOAK_KEEP:-0}" = 1 ] && echo "kept: $soak" || rm -rf "$soak"
}
trap finish EXIT

"$build/out/platform_server" --deployment "$install/Config/deployment.ini" \
  --pki-dir "$install/Config/pki" --static-dir "$soak/web" \
  --address 127.0.0.2 --address 127.0.0.3 --address 127.0.0.4 \
  --https-port "$https_port" --http-port "$http_port" >"$soak/platform_server.log" 2>&1 &
server=$!
for _ in $(seq 1 100); do
  grep -q "platform server ready" "$soak/platform_server.log" && break
  sleep 0.1
done
grep -q "platform server ready" "$soak/platform_server.log" ||
  { cat "$soak/platform_server.log"; echo "soak: the stand-in did not start" >&2; exit 1; }

"$install/DovuVuzi" 2>"$soak/launcher.log" &
launcher=$!

# pid name of the launcher and every process below it.
tree() {
  ps -e -o pid=,ppid=,comm= | awk -v root="$launcher" '
    { parent[$1] = $2; name[$1] = $3 }
    END {
      for (p in parent) {
        for (q = p; q != "" && q > 1; q = parent[q]) if (q == root) { print p, name[p]; break }
      }
    }' | sort -n
}

kib() { awk -v key="$2" '$1 == key { print $2; exit }' "$1" 2>/dev/null || true; }

# One sample: a table row per process; the watched figures into samples.txt.
sample() {
  local minute=$1 count=0 pid name rss pss fds threads
  while read -r pid name; do
    rss=$(kib "/proc/$pid/status" VmRSS:)
    pss=$(kib "/proc/$pid/smaps_rollup" Pss:)
    threads=$(kib "/proc/$pid/status" Threads:)
    fds=$(ls "/proc/$pid/fd" 2>/dev/null | wc -l)
    [ -n "$rss" ] || continue
    count=$((count + 1))
    awk -v m="$minute" -v n="$name" -v p="$pid" -v r="$rss" -v s="${pss:-0}" -v f="$fds" \
      -v t="$threads" 'BEGIN { printf "%6s  %-16s %7s  %9.1f %9.1f %6s %8s\n", m, n, p, r / 1024, s / 1024, f, t }'
    case $name in
      DovuVuzi | WebKitNetworkPr)
        echo "$minute $name $rss ${pss:-0} $fds $threads" >>"$soak/samples.txt" ;;
    esac
  done < <(tree)
  echo "$minute processes $count 0 0 0" >>"$soak/samples.txt"
}

echo "soak: $minutes minutes, a sample every $sample_seconds s, web processes killed every" \
     "$kill_seconds s, warm-up $warmup minutes (logs: $soak)"
for _ in $(seq 1 300); do grep -q "OnLoadEnd:" "$soak/launcher.log" && break; sleep 0.1; done
grep -q "OnLoadEnd:" "$soak/launcher.log" || { echo "soak: the page never loaded" >&2; exit 1; }

printf '%6s  %-16s %7s  %9s %9s %6s %8s\n' minute process pid "RSS MiB" "PSS MiB" fds threads
start=$(date +%s)
next_sample=$start
next_kill=$((start + kill_seconds))
kills=0
while :; do
  now=$(date +%s)
  kill -0 "$launcher" 2>/dev/null || { echo "soak: the launcher ended" >&2; tail -20 "$soak/launcher.log" >&2; exit 1; }
  if [ "$now" -ge "$next_sample" ]; then
    sample "$(awk -v s=$((now - start)) 'BEGIN { printf "%.1f", s / 60 }')"
    next_sample=$((next_sample + sample_seconds))
  fi
  [ $((now - start)) -ge $((minutes * 60)) ] && break
  if [ "$now" -ge "$next_kill" ]; then
    while read -r pid name; do
      [ "$name" = WebKitWebProces ] && kill -9 "$pid" 2>/dev/null && kills=$((kills + 1))
    done < <(tree)
    next_kill=$((next_kill + kill_seconds))
  fi
  sleep 1
done
loads=$(grep -c "OnLoadEnd:" "$soak/launcher.log" || true)
chats=$(grep -c "cpp2js_notify_custom_service_closed" "$soak/launcher.log" || true)
echo "soak: $loads page loads, $chats chat windows closed, $kills web processes killed"

# The verdict: medians of the later half against the earlier half, after
# the warm-up.
awk -v warmup="$warmup" '
  function median(list, n,   i, j, t, a) {
    split(list, a, " "); n = 0
    for (i in a) if (a[i] != "") n++
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  $1 + 0 < warmup { next }
  { key[$2] = 1; rss[$2, ++n[$2]] = $3; pss[$2, n[$2]] = $4; fds[$2, n[$2]] = $5; thr[$2, n[$2]] = $6 }
  END {
    failed = 0; judged = 0
    for (k in key) {
      if (n[k] < 4) continue
      judged = 1
      h = int(n[k] / 2)
      split("", lists)
      for (i = 1; i <= n[k]; i++) {
        half = i <= h ? 1 : 2
        lists["rss", half] = lists["rss", half] " " rss[k, i]
        lists["pss", half] = lists["pss", half] " " pss[k, i]
        lists["fds", half] = lists["fds", half] " " fds[k, i]
        lists["thr", half] = lists["thr", half] " " thr[k, i]
      }
      if (k == "processes") {
        a = median(lists["rss", 1]); b = median(lists["rss", 2])
        printf "  %-16s processes %s -> %s\n", k, a, b
        if (b > a) { failed = 1; print "  FAIL: more processes than earlier" }
        continue
      }
      split("rss pss fds thr", what, " ")
      for (w = 1; w <= 4; w++) {
        a = median(lists[what[w], 1]); b = median(lists[what[w], 2])
        if (what[w] == "rss" || what[w] == "pss") {
          bound = a * 0.05; if (bound < 8192) bound = 8192
          printf "  %-16s %s %8.1f -> %8.1f MiB (bound +%.1f)\n", k, what[w], a / 1024, b / 1024, bound / 1024
        } else {
          bound = what[w] == "fds" ? 8 : 4
          printf "  %-16s %s %8d -> %8d (bound +%d)\n", k, what[w], a, b, bound
        }
        if (b - a > bound) { failed = 1; printf "  FAIL: %s of %s grew by %s\n", what[w], k, b - a }
      }
    }
    if (!judged) { print "soak: too few samples after the warm-up to judge growth"; exit 0 }
    exit failed
  }' "$soak/samples.txt" && echo "soak: no growth beyond the bounds" ||
  { echo "soak: FAILED (growth beyond the bounds)" >&2; exit 1; }
