#!/usr/bin/env bash
# Measures a list-mode job of banslip347 against its floor (the same database
# work and nothing else) on host databases of 10,000 and 1,000,000 bills, and
# reports bills per second, milliseconds per bill, peak memory and the ratio
# job/floor. Host databases are cached between runs in
# ${BANSLIP_BENCH_CACHE:-${TMPDIR:-/tmp}/banslip-bench-cache}.
#
#   scripts/run-benchmark.sh                  # the full run (several minutes)
#   scripts/run-benchmark.sh --smoke          # small tables, seconds: checks the path works
#   scripts/run-benchmark.sh --build DIR ...  # use (and build in) another build folder
#
# Other options go to the benchmark program (bench/run_benchmark.cpp lists them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done

"$root/scripts/install-dependencies.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "${BANSLIP_JOBS:-2}" --target banslip347 banslip_bench banslip_bench_floor \
  banslip_bench_spawn

exec "$build/bench/banslip_bench" --program "$build/banslip347" \
  --floor "$build/bench/banslip_bench_floor" --spawn "$build/bench/banslip_bench_spawn" \
  ${args[@]+"${args[@]}"}
