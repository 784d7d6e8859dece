#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them; each prints its figures.
#   scripts/bench.sh [name...]    e.g. scripts/bench.sh base_bench kit_bench
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/ccache-env.sh"
build=${JRN_BENCH_BUILD_DIR:-$root/build-release}
benches=(base_bench network_bench bridge_bench kit_bench plugin_host_bench browser_bench
         osr_bench launcher_start_bench proxy_flood_bench)
[ $# -gt 0 ] && benches=("$@")

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${benches[@]}" jrn_engine_extension \
  vornui_sample platform_server

source "$root/scripts/xvfb.sh"
ensure_display
export WEBKIT_DISABLE_COMPOSITING_MODE=1
for bench in "${benches[@]}"; do
  echo "== $bench"
  # The buffer queue traces every request to standard error.
  "$build/out/$bench" 2>/dev/null
done
