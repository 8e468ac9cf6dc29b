#!/usr/bin/env bash
# The ODBC backend's per-bill seek and mark beside the other backends': starts
# a throwaway MariaDB server (each commit synced, a buffer pool that holds the
# tables, as a real one runs) and a PostgreSQL one (fsync on), fills a
# database of 10,000 and one of 1,000,000 bills (100,000 customers; a VARCHAR
# key, its index not unique, MariaDB's default collation blind to letter
# case) on each and an SQLite file of each size, and runs bench/seek_mark.cpp
# (the job's seeks, reads and marks through a backend's cursor, nothing else)
# on the bills spread over the whole table through: SQLite linked in, the
# SQLite3 ODBC driver, PostgreSQL's own backend, its ODBC driver, and
# MariaDB's ODBC driver, --reps times. Reports milliseconds per bill (medians)
# and the growth from the small to the large table, which stays near 1 while
# every seek is an index seek.
#
#   scripts/run-benchmark-odbc.sh <build folder> [--bills N] [--reps N] [--sizes 10000,1000000]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
shift
bills=1000
reps=3
sizes=10000,1000000
while [ $# -gt 0 ]; do
  case "$1" in
    --bills) bills=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    --smoke) bills=50; reps=1; sizes=2000,20000; shift ;;
    *) echo "run-benchmark-odbc: unknown option $1" >&2; exit 2 ;;
  esac
done

cmake --build "$build" -j "${BANSLIP_JOBS:-2}" --target banslip_bench_seek_mark >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/banslip-odbc-bench.XXXXXX")
export BANSLIP_MARIADB_DIR= BANSLIP_PG_DIR=
# shellcheck source=scripts/benchmark-mariadb.sh
. "$root/scripts/benchmark-mariadb.sh"
trap 'sh "$root/tests/postgres/stop-postgres.sh"; sh "$root/tests/mariadb/stop-mariadb.sh"; rm -rf "$work"' EXIT
# Each server in a folder of its own (PostgreSQL's runs as its own user).
start_bench_mariadb "$work/my" 1 512M
eval "$(BANSLIP_PG_FSYNC=on sh "$root/tests/postgres/start-postgres.sh")"
server=${BANSLIP_TEST_PG/dbname=postgres/}
pg_key() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$BANSLIP_TEST_PG"; }

IFS=, read -r -a size_list <<<"$sizes"
for size in "${size_list[@]}"; do
  db="bench_$size"
  start=$(date +%s)
  load_bench_bills "$db" "$size"
  psql "$BANSLIP_TEST_PG" -qc "CREATE DATABASE $db"
  psql "$server dbname=$db" -q <<SQL
CREATE TABLE tabela_caderno (codigo_duplicata varchar(20) NOT NULL, cliente integer,
  vencimento date, dia date, duplicata varchar(20), valor_total numeric(15,2),
  banco varchar(3), data_atualizado date, observacao text);
CREATE TABLE tabela_cli (codigo_cliente integer NOT NULL, nome varchar(60), cnpj varchar(18),
  cic varchar(14), cidade varchar(40), cep varchar(9));
INSERT INTO tabela_cli SELECT i, 'Cliente ' || i, '12345678000195', NULL, 'São Paulo',
  '01310-100' FROM generate_series(1, 100000) i;
INSERT INTO tabela_caderno SELECT 'B' || lpad(i::text, 7, '0'), 1 + i % 100000,
  '2004-05-10', '2004-04-20', i::text, 100 + i % 1000, NULL, NULL, NULL
  FROM generate_series(1, $size) i;
CREATE INDEX id_duplic ON tabela_caderno (codigo_duplicata);
CREATE UNIQUE INDEX id_cli ON tabela_cli (codigo_cliente);
VACUUM ANALYZE;
SQL
  sqlite3 "$work/$db.db" <<SQL
CREATE TABLE TABELA_CADERNO (Codigo_Duplicata TEXT NOT NULL, Cliente INTEGER, Vencimento DATE,
  Dia DATE, Duplicata TEXT, valor_total CURRENCY, Banco TEXT, DATA_ATUALIZADO DATE, Observacao TEXT);
CREATE TABLE TABELA_CLI (Codigo_Cliente INTEGER NOT NULL, Nome TEXT, CNPJ TEXT, CIC TEXT,
  Cidade TEXT, CEP TEXT);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
  INSERT INTO TABELA_CLI SELECT i, 'Cliente ' || i, '12345678000195', NULL, 'São Paulo',
  '01310-100' FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $size)
  INSERT INTO TABELA_CADERNO SELECT 'B' || substr('0000000' || i, -7), 1 + i % 100000,
  '2004-05-10', '2004-04-20', i, 100 + i % 1000, NULL, NULL, NULL FROM n;
CREATE INDEX ID_DUPLIC ON TABELA_CADERNO (Codigo_Duplicata);
CREATE UNIQUE INDEX ID_CLI ON TABELA_CLI (Codigo_Cliente);
ANALYZE;
SQL
  echo "loaded $size bills in $(($(date +%s) - start)) s"
  bench_bill_ids "$size" "$bills" "$work/$db.ids"
done

# The route, the backend that takes it and the database of `size` bills.
routes="sqlite odbc-sqlite postgres odbc-postgres odbc-mariadb"
database() { # route size
  local db="bench_$2"
  case "$1" in
    sqlite) echo "$work/$db.db" ;;
    odbc-sqlite) echo "DRIVER={SQLite3};Database=$work/$db.db" ;;
    postgres) echo "$server dbname=$db" ;;
    odbc-postgres) echo "DRIVER={PostgreSQL Unicode};Servername=$(pg_key host);Port=$(pg_key port);Database=$db;UserName=$(pg_key user)" ;;
    odbc-mariadb) echo "DRIVER={MariaDB Unicode};Socket=$BANSLIP_TEST_MARIADB;Database=$db;User=root;PWD=root" ;;
  esac
}
backend() { case "$1" in odbc-*) echo odbc ;; *) echo "$1" ;; esac; }
unmark() { # route size
  local db="bench_$2"
  case "$1" in
    *sqlite) sqlite3 "$work/$db.db" "UPDATE TABELA_CADERNO SET Banco = NULL, DATA_ATUALIZADO = NULL WHERE Banco IS NOT NULL" ;;
    *postgres) psql "$server dbname=$db" -qc "UPDATE tabela_caderno SET banco = NULL, data_atualizado = NULL WHERE banco IS NOT NULL" ;;
    odbc-mariadb) unmark_bench_bills "$db" ;;
  esac
}

results="$work/results"
: >"$results"
for rep in $(seq 1 "$reps"); do
  for route in $routes; do
    for size in "${size_list[@]}"; do
      mapfile -t ids <"$work/bench_$size.ids"
      unmark "$route" "$size"
      ms=$("$build/bench/banslip_bench_seek_mark" "$(backend "$route")" "$(database "$route" "$size")" "${ids[@]}")
      echo "$rep $route $size $ms" | tee -a "$results"
    done
  done
done

small=${size_list[0]}
large=${size_list[${#size_list[@]}-1]}
echo
echo "Seek, read and mark per bill, $bills bills, $reps repetitions (medians; commits synced):"
for route in $routes; do
  line=$(printf '  %-14s' "$route")
  for size in "${size_list[@]}"; do
    ms=$(awk -v r="$route" -v s="$size" '$2 == r && $3 == s {print $4}' "$results" | median)
    line+=$(printf ' %9d bills: %.3f ms/bill' "$size" "$ms")
  done
  growth=$(awk -v r="$route" -v a="$small" -v b="$large" '
    $2 == r && $3 == a {small[$1] = $4} $2 == r && $3 == b {large[$1] = $4}
    END {for (k in small) if (k in large) print large[k] / small[k]}' "$results" | median)
  echo "$line, growth $(printf '%.2f' "$growth") (at most 1.25)"
done
