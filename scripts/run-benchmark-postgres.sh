#!/usr/bin/env bash
# The benchmark on a PostgreSQL server (scripts/run-benchmark.sh --postgres):
# starts a throwaway local server (fsync on, as a real one runs), fills a
# database of 10,000 and one of 1,000,000 bills (100,000 customers; the demo's
# columns, a varchar key in the database's collation, C.UTF-8), and runs, for
# each declaration of the bills' index (--indexes: "plain", a b-tree on the
# key; "c", the key in collation "C"; "icu-blind", the key in an ICU collation
# blind to letter case) and on each size
# in turn, a list-mode job of banslip347 through a connection file against its
# floor (bench/pg_floor.cpp: bare libpq seeks and updates, a slip's bytes synced
# in the spool folder, nothing printed),
# back to back, --reps times, in turns first. Reports milliseconds per bill,
# the growth from the small to the large table, job/floor (the median of the
# ratios of each pair) and the job's peak memory (medians).
# The server is stopped at the end, also when the run fails.
#
#   scripts/run-benchmark.sh --postgres [--bills N] [--reps N] [--sizes 10000,1000000]
#                                       [--spool DIR]   (default: in the work folder, on disk)
#                                       [--fsync off]   (the server's commits not waiting for the disk)
#                                       [--indexes plain,c,icu-blind]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
shift
bills=1000
reps=6
sizes=10000,1000000
spool=
fsync=on
indexes=plain,c,icu-blind
while [ $# -gt 0 ]; do
  case "$1" in
    --bills) bills=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    --spool) spool=$2; shift 2 ;;
    --fsync) fsync=$2; shift 2 ;;
    --indexes) indexes=$2; shift 2 ;;
    --smoke) bills=50; reps=1; sizes=2000,20000; shift ;;
    *) echo "run-benchmark --postgres: unknown option $1" >&2; exit 2 ;;
  esac
done

cmake --build "$build" -j "${BANSLIP_JOBS:-2}" --target banslip347 banslip-postgres \
  banslip_bench_pg_floor banslip_bench_spawn >/dev/null

eval "$(BANSLIP_PG_DIR= BANSLIP_PG_FSYNC=$fsync sh "$root/tests/postgres/start-postgres.sh")"
work=$(mktemp -d "${TMPDIR:-/tmp}/banslip-pg-bench.XXXXXX")
trap 'sh "$root/tests/postgres/stop-postgres.sh"; rm -rf "$work"' EXIT
spool=${spool:-$work/spool}
mkdir -p "$spool/MATRICIAL"
printf '[Imprime Bloqueto]\r\nNome=Matricial\r\nLimite=100,00\r\nTaxa=2,50\r\n' >"$work/Cfg.ini"
server=${BANSLIP_TEST_PG/dbname=postgres/}

IFS=, read -r -a size_list <<<"$sizes"
for size in "${size_list[@]}"; do
  db="bench_$size"
  start=$(date +%s)
  psql "$BANSLIP_TEST_PG" -qc "CREATE DATABASE $db"
  psql "$server dbname=$db" -q <<SQL
CREATE TABLE tabela_caderno (codigo_duplicata varchar(20) NOT NULL, cliente integer,
  vencimento date, dia date, duplicata varchar(20), valor_total numeric(15,2),
  banco char(3), data_atualizado date, observacao text);
CREATE TABLE tabela_cli (codigo_cliente integer NOT NULL, nome varchar(60), cnpj varchar(18),
  cic varchar(14), endereco_logradouro varchar(60), endereco_numero varchar(10),
  endereco_complemento varchar(30), cidade varchar(40), cep varchar(9));
CREATE TABLE tabela_config (taxajuros numeric(10,4));
INSERT INTO tabela_config VALUES (0.33);
INSERT INTO tabela_cli SELECT i, 'Cliente ' || i, '12345678000195', NULL, 'Rua das Flores',
  (i % 900)::text, NULL, 'São Paulo', '01310-100' FROM generate_series(1, 100000) i;
INSERT INTO tabela_caderno SELECT 'B' || lpad(i::text, 7, '0'), 1 + i % 100000,
  '2004-05-10', '2004-04-20', i::text, 100 + i % 1000, NULL, NULL, NULL
  FROM generate_series(1, $size) i;
CREATE COLLATION sem_caixa (provider = icu, locale = 'und-u-ks-level2', deterministic = false);
CREATE UNIQUE INDEX id_cli ON tabela_cli (codigo_cliente);
VACUUM ANALYZE;
SQL
  echo "$server dbname=$db" >"$work/$db.pgconn"
  echo "loaded $size bills in $(($(date +%s) - start)) s"
  # The job's bills, spread over the whole table.
  ids=()
  for i in $(seq 1 "$bills"); do ids+=("$(printf 'B%07d' $(( (i * 7919) % size + 1 )))"); done
  printf '%s\n' "${ids[@]}" >"$work/$db.ids"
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

# The bills' index as `declaration` declares it, and the collation the
# floor's seek compares in so that the index serves it.
index_collation() {
  case "$1" in plain) echo "" ;; c) echo C ;; icu-blind) echo sem_caixa ;; esac
}
declare_index() { # database declaration
  local collation clause=
  collation=$(index_collation "$2")
  if [ -n "$collation" ]; then clause=" COLLATE \"$collation\""; fi
  psql "$server dbname=$1" -q <<SQL
DROP INDEX IF EXISTS id_duplic;
CREATE INDEX id_duplic ON tabela_caderno (codigo_duplicata$clause);
ANALYZE tabela_caderno;
SQL
}

unmark() { psql "$server dbname=$1" -qc "UPDATE tabela_caderno SET banco = NULL, data_atualizado = NULL WHERE banco IS NOT NULL"; }
results="$work/results"
: >"$results"
IFS=, read -r -a index_list <<<"$indexes"
for declaration in "${index_list[@]}"; do
for size in "${size_list[@]}"; do declare_index "bench_$size" "$declaration"; done
collation=$(index_collation "$declaration")
for rep in $(seq 1 "$reps"); do
  for size in "${size_list[@]}"; do
    db="bench_$size"
    mapfile -t ids <"$work/$db.ids"
    list=$(printf '%s;' "${ids[@]}")
    run_job() {
      unmark "$db"
      rm -f "$spool/MATRICIAL/"* "$spool/MATRICIAL/".Tavlo-* 2>/dev/null || true
      read -r job_s job_kb < <(BANSLIP_UI=console BANSLIP_SPOOL_DIR="$spool" \
        measure "$work/report" "$build/banslip347" "$work/$db.pgconn;$work/Cfg.ini;B;D;$list")
    }
    run_floor() {
      unmark "$db"
      read -r floor_s floor_kb < <(BANSLIP_SPOOL_DIR="$spool" measure "$work/report" "$build/bench/banslip_bench_pg_floor" \
        ${collation:+--collate "$collation"} "$server dbname=$db" "${ids[@]}")
    }
    # A commit's cost drifts from one second to the next with the disk's
    # (0.3 to 5 ms a bill on a shared machine): the job and its floor run
    # back to back, in turns first, and each pair gives one ratio.
    if [ $((rep % 2)) = 1 ]; then run_job; run_floor; else run_floor; run_job; fi
    echo "$rep $size $job_s $floor_s $job_kb $declaration" | tee -a "$results"
  done
done
done

median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
small=${size_list[0]}
large=${size_list[${#size_list[@]}-1]}
for declaration in "${index_list[@]}"; do
echo
echo "PostgreSQL (fsync $fsync), index $declaration, $bills-bill jobs, $reps repetitions (medians):"
for size in "${size_list[@]}"; do
  per_bill=$(awk -v d="$declaration" -v s="$size" -v n="$bills" '$6 == d && $2 == s {print 1000 * $3 / n}' "$results" | median)
  floor_bill=$(awk -v d="$declaration" -v s="$size" -v n="$bills" '$6 == d && $2 == s {print 1000 * $4 / n}' "$results" | median)
  ratio=$(awk -v d="$declaration" -v s="$size" '$6 == d && $2 == s {print $3 / $4}' "$results" | median)
  peak=$(awk -v d="$declaration" -v s="$size" '$6 == d && $2 == s {print $5 / 1024}' "$results" | median)
  printf '  %9d bills: job %.2f ms/bill, floor %.2f ms/bill, job/floor %.2f (at most 1.3), peak %.1f MB (under 16)\n' \
    "$size" "$per_bill" "$floor_bill" "$ratio" "$peak"
done
growth=$(awk -v d="$declaration" -v a="$small" -v b="$large" '
  $6 == d && $2 == a {small[$1] = $3} $6 == d && $2 == b {large[$1] = $3}
  END {for (r in small) if (r in large) print large[r] / small[r]}' "$results" | median)
printf '  per-bill growth %d -> %d bills: %.2f (at most 1.25)\n' "$small" "$large" "$growth"
done
