#!/usr/bin/env bash
# Builds the release preset and runs every benchmark. Usage: scripts/bench.sh [smoke]
# "smoke" runs each benchmark once at small sizes (VELTO_BENCH_SMOKE=1) so that CI keeps them
# building and running; it asserts no timing. Without it the benchmarks run at full size.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-full}
bash scripts/setup.sh
source scripts/compiler-cache.sh
cmake --preset release >/dev/null
cmake --build --preset release

args=()
if [[ $mode == smoke ]]; then
  export VELTO_BENCH_SMOKE=1
  args=(--benchmark_min_time=0.01)
fi

status=0
for bench in build/release/bin/*_bench; do
  name=$(basename "$bench")
  echo "== $name"
  if [[ $name == velto_startup_bench ]]; then
    # Not a Google Benchmark program: its argument is the number of runs.
    "$bench" "$([[ $mode == smoke ]] && echo 1 || echo 5)" || status=1
  else
    "$bench" "${args[@]}" || status=1
  fi
done
exit $status
