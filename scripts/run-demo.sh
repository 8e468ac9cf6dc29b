#!/usr/bin/env bash
# The whole job on a demo: installs what is missing, builds one bank's program,
# makes a demo host database, a settings file and a spool folder under demo/,
# prints a list-mode job and a direct-mode job into the spool folder, shows
# every printed slip on its 80 x 25 grid and lists the marks written back.
#
#   scripts/run-demo.sh [--postgres | --windows] [bank code]     (default 347)
#
# With --postgres the host's tables are on a throwaway PostgreSQL server,
# started for the demo and stopped at its end, and the programs name them by
# the connection file demo/Erp.pgconn.
#
# With --windows the Windows edition does it all under Wine: it is built
# (scripts/build-windows.sh), its banslip_make_demo_db.exe makes the
# database, the program prints through Wine's spooler to a Windows printer
# that is a raw queue of a private print server, whose "printer" here keeps
# the bytes of each job in demo/printer/; banslip_preview.exe shows them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
postgres=false
windows=false
case "${1:-}" in
  --postgres) postgres=true; shift ;;
  --windows) windows=true; shift ;;
esac
bank=${1:-347}
build="$root/build-demo"
demo="$root/demo"

"$root/scripts/install-dependencies.sh"
if $windows; then
  exec "$root/scripts/run-demo-windows.sh" "$bank"
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBANSLIP_TESTS=OFF >/dev/null
targets=("banslip$bank" banslip_make_demo_db banslip_preview)
$postgres && targets+=(banslip-postgres)
cmake --build "$build" -j "${BANSLIP_JOBS:-2}" --target "${targets[@]}"

rm -rf "$demo"
mkdir -p "$demo/spool/EPSON_LX-300"
export BANSLIP_DB_PASSWORD=${BANSLIP_DB_PASSWORD-lurgatin}
export BANSLIP_SPOOL_DIR="$demo/spool"
export BANSLIP_UI=console
database="$demo/Base.db"
if $postgres; then
  # The server lives in a temporary folder and goes at the end, also when the
  # demo fails.
  eval "$(BANSLIP_PG_DIR= sh "$root/tests/postgres/start-postgres.sh")"
  trap 'sh "$root/tests/postgres/stop-postgres.sh"' EXIT
  psql "$BANSLIP_TEST_PG" -qc "CREATE DATABASE erp"
  database="$demo/Erp.pgconn"
  {
    echo "# O banco de dados do ERP no servidor (a senha fica em ~/.pgpass)"
    echo "${BANSLIP_TEST_PG/dbname=postgres/dbname=erp}"
  } >"$database"
  "$build/banslip_make_demo_db" --postgres "$database"
else
  "$build/banslip_make_demo_db" "$database"
fi
cat >"$demo/Cfg.ini" <<'INI'
[Imprime Bloqueto]
Nome=EPSON_LX-300
Linha0=Não receber após 30 dias do vencimento.
Linha1=Protestar no 5º dia útil após o vencimento.
Linha2=
Linha3=
Linha4=
Linha5=
Limite=1.000,00
Taxa=2,50
INI

run() {
  echo
  echo "\$ banslip$bank $*"
  set +e
  "$build/banslip$bank" "$@"
  local status=$?
  set -e
  echo "(exit status $status)"
}

# List mode: five bills, one of them stored in small letters, one whose
# customer does not exist (the operator is told; that bill is not marked).
run "$database;$demo/Cfg.ini;B;D;A0001;A0002;A0003;A0004;a0005;A0006;"
# Direct mode: one slip from the values on the line; nothing is marked.
run "$database;$demo/Cfg.ini;C;X;27;10/05/2004;20/04/2004;900;1.234,56;Na loja;"

echo
for job in "$demo/spool/EPSON_LX-300"/*.prn; do
  echo "== $(basename "$job")"
  "$build/banslip_preview" "$job"
done

echo
echo "== Marks in TABELA_CADERNO (Banco, DATA_ATUALIZADO)"
if $postgres; then
  psql "${BANSLIP_TEST_PG/dbname=postgres/dbname=erp}" -c \
    'SELECT codigo_duplicata, banco, data_atualizado FROM tabela_caderno ORDER BY ctid'
  exit 0
fi
# The key goes through standard input, not the process's arguments.
{
  [ -n "$BANSLIP_DB_PASSWORD" ] && printf "PRAGMA key = '%s';\n" "${BANSLIP_DB_PASSWORD//\'/\'\'}"
  printf '.headers on\n.mode column\n'
  printf 'SELECT Codigo_Duplicata, Banco, DATA_ATUALIZADO FROM TABELA_CADERNO ORDER BY rowid;\n'
} | sqlcipher "$demo/Base.db"
