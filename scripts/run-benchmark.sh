#!/usr/bin/env bash
# Measures a list-mode job of banslip347 against its floor (the same database
# work and nothing else) on host databases of 10,000 and 1,000,000 bills, for
# every way a host may declare its key columns and indexes (BINARY, NOCASE,
# RTRIM, descending, unique: tools/demo_schema.h), and reports bills per
# second, milliseconds per bill, peak memory and the ratio job/floor. Host databases are cached between runs in
# ${BANSLIP_BENCH_CACHE:-${TMPDIR:-/tmp}/banslip-bench-cache}.
#
#   scripts/run-benchmark.sh                  # the full run (several minutes)
#   scripts/run-benchmark.sh --smoke          # small tables, seconds: checks the path works
#   scripts/run-benchmark.sh --declarations binary,nocase-index   # only those hosts
#   scripts/run-benchmark.sh --build DIR ...  # use (and build in) another build folder
#   scripts/run-benchmark.sh --postgres [--smoke]  # the same job on a PostgreSQL server
#                                             # (scripts/run-benchmark-postgres.sh)
#   scripts/run-benchmark.sh --odbc-mariadb [--smoke]  # the same job through an ODBC
#                                             # driver on a MariaDB server
#                                             # (scripts/run-benchmark-odbc-mariadb.sh)
#
# Other options go to the benchmark program (bench/run_benchmark.cpp lists them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
args=()
postgres=false
odbc_mariadb=false
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --postgres) postgres=true; shift ;;
    --odbc-mariadb) odbc_mariadb=true; shift ;;
    *) args+=("$1"); shift ;;
  esac
done

"$root/scripts/install-dependencies.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
if $postgres; then
  exec "$root/scripts/run-benchmark-postgres.sh" "$build" ${args[@]+"${args[@]}"}
fi
if $odbc_mariadb; then
  exec "$root/scripts/run-benchmark-odbc-mariadb.sh" "$build" ${args[@]+"${args[@]}"}
fi
cmake --build "$build" -j "${BANSLIP_JOBS:-2}" --target banslip347 banslip_bench banslip_bench_floor \
  banslip_bench_spawn

exec "$build/bench/banslip_bench" --program "$build/banslip347" \
  --floor "$build/bench/banslip_bench_floor" --spawn "$build/bench/banslip_bench_spawn" \
  ${args[@]+"${args[@]}"}
