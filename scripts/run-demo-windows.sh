#!/usr/bin/env bash
# The demo of scripts/run-demo.sh by the Windows edition under Wine (that
# script's --windows calls this one, after installing what is missing):
#
#   scripts/run-demo-windows.sh [bank code]     (default 347)
#
# Builds the Windows edition (scripts/build-windows.sh), makes a Wine prefix
# under demo/, starts a private print server whose raw queue EPSON_LX-300
# Wine lists as a Windows printer and whose device is a small listener that
# keeps each job's bytes in demo/printer/, makes the demo database with
# banslip_make_demo_db.exe, prints a list-mode and a direct-mode job with
# the bank's .exe, shows each received job with banslip_preview.exe and
# lists the marks. Everything it starts is stopped at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bank=${1:-347}
demo="$root/demo"
build="$root/build-windows"
queue=EPSON_LX-300

"$root/scripts/build-windows.sh" --edition 64 >/dev/null
[ -f "$build/banslip$bank.exe" ] || { echo "run-demo: no program for bank $bank" >&2; exit 2; }

rm -rf "$demo"
mkdir -p "$demo/printer"
chmod 0755 "$demo"  # the print server runs its backend as another user
export BANSLIP_CUPSD_DIR="$demo/cupsd"
export WINEPREFIX="$demo/wine-prefix" WINEDEBUG=-all
export BANSLIP_DB_PASSWORD=${BANSLIP_DB_PASSWORD-lurgatin}
export BANSLIP_UI=console

listener=
cleanup() {
  wineserver -k 2>/dev/null || true
  sh "$root/tests/cups/stop-cupsd.sh" >/dev/null 2>&1 || true
  [ -z "$listener" ] || kill "$listener" 2>/dev/null || true
}
trap cleanup EXIT

# The printer: every connection's bytes into a file of its own.
python3 -u - "$demo/printer" >"$demo/printer.port" <<'PY' &
import os, socket, sys
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(4)
print(server.getsockname()[1], flush=True)
count = 0
while True:
    connection, _ = server.accept()
    count += 1
    with open("%s/job-%d.part" % (sys.argv[1], count), "wb") as out:
        while True:
            data = connection.recv(65536)
            if not data:
                break
            out.write(data)
    connection.close()
    os.rename("%s/job-%d.part" % (sys.argv[1], count), "%s/job-%d.prn" % (sys.argv[1], count))
PY
listener=$!
for _ in $(seq 50); do [ -s "$demo/printer.port" ] && break; sleep 0.1; done
eval "$(BANSLIP_CUPS_QUEUE=$queue BANSLIP_CUPS_PORT=$(cat "$demo/printer.port") \
  sh "$root/tests/cups/start-cupsd.sh")"
# Wine learns the print server's queues when it first starts in the prefix.
wineboot -i >/dev/null 2>&1

windows_path() { printf 'Z:%s' "${1//\//\\}"; }
database=$(windows_path "$demo/Base.db")
settings=$(windows_path "$demo/Cfg.ini")
wine "$build/banslip_make_demo_db.exe" "$database"
# Saved as a Windows editor saves "ANSI": Windows-1252, CR LF.
iconv -f UTF-8 -t WINDOWS-1252 <<INI | sed 's/$/\r/' >"$demo/Cfg.ini"
[Imprime Bloqueto]
Nome=$queue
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
  echo "> banslip$bank.exe $*"
  set +e
  wine "$build/banslip$bank.exe" "$@"
  local status=$?
  set -e
  echo "(exit status $status)"
}

# List mode: five bills, one of them stored in small letters, one whose
# customer does not exist (the operator is told; that bill is not marked).
run "$database;$settings;B;D;A0001;A0002;A0003;A0004;a0005;A0006;"
# Direct mode: one slip from the values on the line; nothing is marked.
run "$database;$settings;C;X;27;10/05/2004;20/04/2004;900;1.234,56;Na loja;"

# Wine hands each job to the print server when the program ends it; the
# server sends it on to the printer a moment later.
for _ in $(seq 100); do
  [ "$(find "$demo/printer" -name '*.prn' | wc -l)" -ge 2 ] && break
  sleep 0.2
done
echo
for job in "$demo/printer"/*.prn; do
  echo "== $(basename "$job"), as the printer received it"
  wine "$build/banslip_preview.exe" "$(windows_path "$job")"
done

echo
echo "== Marks in TABELA_CADERNO (Banco, DATA_ATUALIZADO)"
# The key goes through standard input, not the process's arguments.
{
  [ -n "$BANSLIP_DB_PASSWORD" ] && printf "PRAGMA key = '%s';\n" "${BANSLIP_DB_PASSWORD//\'/\'\'}"
  printf '.headers on\n.mode column\n'
  printf 'SELECT Codigo_Duplicata, Banco, DATA_ATUALIZADO FROM TABELA_CADERNO ORDER BY rowid;\n'
} | sqlcipher "$demo/Base.db"
