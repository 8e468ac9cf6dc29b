#!/usr/bin/env bash
# The benchmark through an ODBC driver on a MariaDB server
# (scripts/run-benchmark.sh --odbc-mariadb): starts a throwaway local server
# (tests/mariadb/start-mariadb.sh; the log flushed to disk at every commit,
# as a server holding real data runs, and a buffer pool that holds the
# tables, as an office's server is sized), fills a database of 10,000 and one
# of 1,000,000 bills (100,000 customers; the demo's columns, the key a
# varchar in the server's collation, utf8mb4_general_ci, blind to letter
# case), and runs on each size in turn a list-mode job of banslip347 through
# a File DSN naming the "MariaDB Unicode" driver against its floor
# (bench/odbc_floor.cpp: bare ODBC seeks and updates through the driver
# manager, a slip's bytes synced in the spool folder, nothing printed), back
# to back, --reps times, in turns first. Reports milliseconds per bill, the
# growth from the small to the large table, job/floor (the median of the
# ratios of each pair) and the job's peak memory (medians), and checks that
# each job marked every bill of its list. The server is stopped at the end,
# also when the run fails.
#
#   scripts/run-benchmark.sh --odbc-mariadb [--bills N] [--reps N] [--sizes 10000,1000000]
#                                           [--spool DIR]   (default: in the work folder, on disk)
#                                           [--flush 0|1|2] (innodb_flush_log_at_trx_commit, 1)
#                                           [--buffer-pool SIZE]  (512M)
#                                           [--smoke]       (small tables, seconds)
#
# --smoke skips, with a warning and status 0, where the server cannot start
# or the driver is not installed; under CI=true it fails there instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
shift
bills=1000
reps=6
sizes=10000,1000000
spool=
flush=1
pool=512M
smoke=false
while [ $# -gt 0 ]; do
  case "$1" in
    --bills) bills=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    --spool) spool=$2; shift 2 ;;
    --flush) flush=$2; shift 2 ;;
    --buffer-pool) pool=$2; shift 2 ;;
    --smoke) bills=50; reps=1; sizes=2000,20000; smoke=true; shift ;;
    *) echo "run-benchmark --odbc-mariadb: unknown option $1" >&2; exit 2 ;;
  esac
done
driver="MariaDB Unicode"

# What a smoke run cannot do without: a warning and no failure, except on CI.
unavailable() {
  if $smoke && [ "${CI:-}" != true ]; then
    echo "warning: benchmark --odbc-mariadb skipped: $*" >&2
    exit 0
  fi
  echo "run-benchmark --odbc-mariadb: $*" >&2
  exit 1
}

cmake --build "$build" -j "${BANSLIP_JOBS:-2}" --target banslip347 banslip-odbc \
  banslip_bench_odbc_floor banslip_bench_spawn >/dev/null
odbcinst -q -d -n "$driver" >/dev/null 2>&1 ||
  unavailable "the ODBC driver \"$driver\" is not installed (apt-get install odbc-mariadb)"

work=$(mktemp -d "${TMPDIR:-/tmp}/banslip-odbc-bench.XXXXXX")
# shellcheck source=scripts/benchmark-mariadb.sh
. "$root/scripts/benchmark-mariadb.sh"
trap 'sh "$root/tests/mariadb/stop-mariadb.sh"; rm -rf "$work"' EXIT
start_bench_mariadb "$work/server" "$flush" "$pool" || unavailable "the MariaDB server did not start"
spool=${spool:-$work/spool}
mkdir -p "$spool/MATRICIAL"
printf '[Imprime Bloqueto]\r\nNome=Matricial\r\nLimite=100,00\r\nTaxa=2,50\r\n' >"$work/Cfg.ini"

IFS=, read -r -a size_list <<<"$sizes"
for size in "${size_list[@]}"; do
  db="bench_$size"
  start=$(date +%s)
  load_bench_bills "$db" "$size"
  # The job reaches the server through a File DSN, the floor through its
  # keys as one connection string; the file holds root's password, so it is
  # kept to its user.
  keys="SOCKET=$BANSLIP_TEST_MARIADB;DATABASE=$db;UID=root;PWD=root"
  (umask 077 && printf '[ODBC]\nDRIVER=%s\n%s\n' "$driver" "${keys//;/$'\n'}" >"$work/$db.dsn")
  echo "DRIVER={$driver};$keys" >"$work/$db.keys"
  echo "loaded $size bills in $(($(date +%s) - start)) s"
  # The job's bills, spread over the whole table.
  bench_bill_ids "$size" "$bills" "$work/$db.ids"
done

measure() { # report-file program args...: "<seconds> <peak KB>"
  local report=$1
  shift
  "$build/bench/banslip_bench_spawn" "$report" "$work/output" "$@" || true
  read -r status seconds peak cpu <"$report"
  if [ "$status" != 0 ]; then
    echo "run failed (wait status $status):" >&2
    cat "$work/output" >&2
    exit 1
  fi
  echo "$seconds $peak"
}

unmark() { unmark_bench_bills "$1"; }
marked() { bench_sql "$1" -N -e "SELECT COUNT(*) FROM tabela_caderno WHERE banco = '347'"; }
results="$work/results"
: >"$results"
for rep in $(seq 1 "$reps"); do
  for size in "${size_list[@]}"; do
    db="bench_$size"
    mapfile -t ids <"$work/$db.ids"
    list=$(printf '%s;' "${ids[@]}")
    run_job() {
      unmark "$db"
      rm -f "$spool/MATRICIAL/"* "$spool/MATRICIAL/".Tavlo-* 2>/dev/null || true
      read -r job_s job_kb < <(BANSLIP_UI=console BANSLIP_SPOOL_DIR="$spool" \
        measure "$work/report" "$build/banslip347" "$work/$db.dsn;$work/Cfg.ini;B;D;$list")
      local count
      count=$(marked "$db")
      if [ "$count" != "${#ids[@]}" ]; then
        echo "the job marked $count bills of ${#ids[@]}:" >&2
        cat "$work/output" >&2
        exit 1
      fi
    }
    run_floor() {
      unmark "$db"
      read -r floor_s floor_kb < <(BANSLIP_SPOOL_DIR="$spool" measure "$work/report" \
        "$build/bench/banslip_bench_odbc_floor" "$(cat "$work/$db.keys")" "${ids[@]}")
    }
    # A commit's cost drifts with the disk's from one second to the next:
    # the job and its floor run back to back, in turns first, and each pair
    # gives one ratio.
    if [ $((rep % 2)) = 1 ]; then run_job; run_floor; else run_floor; run_job; fi
    echo "$rep $size $job_s $floor_s $job_kb" | tee -a "$results"
  done
done

small=${size_list[0]}
large=${size_list[${#size_list[@]}-1]}
echo
echo "MariaDB through ODBC ($driver, flush at commit $flush, buffer pool $pool)," \
  "$bills-bill jobs, $reps repetitions (medians):"
for size in "${size_list[@]}"; do
  per_bill=$(awk -v s="$size" -v n="$bills" '$2 == s {print 1000 * $3 / n}' "$results" | median)
  floor_bill=$(awk -v s="$size" -v n="$bills" '$2 == s {print 1000 * $4 / n}' "$results" | median)
  ratio=$(awk -v s="$size" '$2 == s {print $3 / $4}' "$results" | median)
  peak=$(awk -v s="$size" '$2 == s {print $5 / 1024}' "$results" | median)
  printf '  %9d bills: job %.2f ms/bill, floor %.2f ms/bill, job/floor %.2f (at most 1.3), peak %.1f MB (under 16)\n' \
    "$size" "$per_bill" "$floor_bill" "$ratio" "$peak"
done
growth=$(awk -v a="$small" -v b="$large" '
  $2 == a {small[$1] = $3} $2 == b {large[$1] = $3}
  END {for (r in small) if (r in large) print large[r] / small[r]}' "$results" | median)
printf '  per-bill growth %d -> %d bills: %.2f (at most 1.25)\n' "$small" "$large" "$growth"
