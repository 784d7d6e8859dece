#!/usr/bin/env bash
# Fuzzing campaigns with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer (clang from Debian).
#   scripts/fuzz.sh [name|all] [seconds]     e.g. scripts/fuzz.sh skin 300
#   JRN_FUZZ_RUNS=1000000 scripts/fuzz.sh    a number of executions instead
# Harnesses: tests/fuzz/fuzz_<name>.cc; seeds: tests/fuzz/corpus/<name>.
# New inputs go to build-fuzz/corpus/<name>; findings (crashes, broken
# properties, leaks, time-outs) to build-fuzz/findings/<name>/. Copy a
# finding into tests/fuzz/corpus/<name>/ once fixed: the suite replays it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${JRN_FUZZ_BUILD_DIR:-$root/build-fuzz}
name=${1:-all}
seconds=${2:-60}
runs=${JRN_FUZZ_RUNS:-}

"$root/scripts/install-deps.sh"
"$root/scripts/install-fuzz-deps.sh"
source "$root/scripts/ccache-env.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJRN_FUZZ=ON -DJRN_BUILD_BENCHES=OFF >/dev/null

if [ "$name" = all ]; then
  names=()
  for f in "$root"/tests/fuzz/fuzz_*.cc; do
    n=$(basename "$f" .cc)
    [ "$n" = fuzz_support ] || names+=("${n#fuzz_}")
  done
else
  names=("$name")
fi
targets=()
for n in "${names[@]}"; do targets+=("fuzz_$n"); done
cmake --build "$build" -j "${JRN_JOBS:-$(nproc)}" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:quarantine_size_mb=8:malloc_context_size=5}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
summary=()
for n in "${names[@]}"; do
  work="$build/corpus/$n"
  findings="$build/findings/$n"
  mkdir -p "$work" "$findings"
  log="$build/findings/$n.log"
  limit=(-max_total_time="$seconds")
  [ -n "$runs" ] && limit=(-runs="$runs")
  echo "== fuzz_$n ${limit[*]}"
  set +e
  # -close_fd_mask=2: the code's debug traces would fill gigabytes of log;
  # libFuzzer and the sanitizers keep their own copy of standard error.
  "$build/out/fuzz/fuzz_$n" "${limit[@]}" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -close_fd_mask=2 \
    -print_final_stats=1 -artifact_prefix="$findings/" \
    "$work" "$root/tests/fuzz/corpus/$n" >"$log" 2>&1
  rc=$?
  set -e
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  cov=$(grep -oE '(#[0-9]+|DONE).*cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
  found=$(find "$findings" -maxdepth 1 -type f | wc -l)
  line="fuzz_$n: executions ${execs:-?}, ${cov:-cov: ?}, corpus $(find "$work" -type f | wc -l) files, findings $found, exit $rc"
  echo "$line"
  summary+=("$line")
  if [ $rc -ne 0 ]; then
    status=1
    grep -E 'ERROR|property does not hold|SUMMARY' "$log" | head -5 || true
  fi
done
echo "== summary"
printf '%s\n' "${summary[@]}"
exit $status
