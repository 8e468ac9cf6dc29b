# What the benchmarks through MariaDB share (sourced by
# scripts/run-benchmark-odbc-mariadb.sh and scripts/run-benchmark-odbc.sh):
# a throwaway server sized as an office's, its bill tables, the bills a job
# asks for, and the median of a column of figures.

# Starts a server in `folder` (tests/mariadb/start-mariadb.sh), the log
# flushed at each commit as `flush` says (innodb_flush_log_at_trx_commit)
# and a buffer pool of `pool`, and sets BANSLIP_TEST_MARIADB; fails when it
# does not start.
#   start_bench_mariadb <folder> <flush> <pool>
start_bench_mariadb() {
  local env
  # Set first, so that the caller's stop-mariadb.sh stops this one.
  export BANSLIP_MARIADB_DIR=$1
  env=$(BANSLIP_MARIADB_FLUSH=$2 BANSLIP_MARIADB_BUFFER_POOL=$3 \
    sh "$root/tests/mariadb/start-mariadb.sh") || return 1
  eval "$env"
}

# The server's client as root, UTF-8 both ways.
bench_sql() {
  mariadb --no-defaults --default-character-set=utf8mb4 -S "$BANSLIP_TEST_MARIADB" -uroot -proot "$@"
}

# Creates the database `db` holding `size` bills of 100,000 customers (the
# demo's columns; the key a varchar in the server's collation,
# utf8mb4_general_ci, blind to letter case, its index not unique). The rows
# come from the server's own number sequences (seq_1_to_N), one statement a
# table, and the indexes are built once the rows are in.
#   load_bench_bills <db> <size>
load_bench_bills() {
  bench_sql >/dev/null <<SQL
CREATE DATABASE $1;
USE $1;
CREATE TABLE tabela_caderno (codigo_duplicata varchar(20) NOT NULL, cliente integer,
  vencimento date, dia date, duplicata varchar(20), valor_total decimal(15,2),
  banco char(3), data_atualizado date, observacao text);
CREATE TABLE tabela_cli (codigo_cliente integer NOT NULL, nome varchar(60), cnpj varchar(18),
  cic varchar(14), endereco_logradouro varchar(60), endereco_numero varchar(10),
  endereco_complemento varchar(30), cidade varchar(40), cep varchar(9));
CREATE TABLE tabela_config (taxajuros decimal(10,4));
INSERT INTO tabela_config VALUES (0.33);
INSERT INTO tabela_cli SELECT seq, CONCAT('Cliente ', seq), '12345678000195', NULL,
  'Rua das Flores', seq % 900, NULL, 'São Paulo', '01310-100' FROM seq_1_to_100000;
INSERT INTO tabela_caderno SELECT CONCAT('B', LPAD(seq, 7, '0')), 1 + seq % 100000,
  '2004-05-10', '2004-04-20', seq, 100 + seq % 1000, NULL, NULL, NULL FROM seq_1_to_$2;
CREATE UNIQUE INDEX id_cli ON tabela_cli (codigo_cliente);
CREATE INDEX id_duplic ON tabela_caderno (codigo_duplicata);
ANALYZE TABLE tabela_caderno, tabela_cli;
SQL
}

# Clears the marks of the database `db`.
unmark_bench_bills() {
  bench_sql "$1" -e "UPDATE tabela_caderno SET banco = NULL, data_atualizado = NULL WHERE banco IS NOT NULL"
}

# Writes to `file` the keys of `bills` bills spread over a table of `size`.
#   bench_bill_ids <size> <bills> <file>
bench_bill_ids() {
  local i
  for i in $(seq 1 "$2"); do printf 'B%07d\n' $(( (i * 7919) % $1 + 1 )); done >"$3"
}

# The median of the numbers read, one a line.
median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
