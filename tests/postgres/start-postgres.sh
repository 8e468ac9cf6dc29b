#!/bin/sh
# Starts a throwaway PostgreSQL server for the tests, listening on 127.0.0.1
# on a free port, and prints the variables the tests read, as shell lines:
#
#   eval "$(tests/postgres/start-postgres.sh)"
#
# prints
#   export BANSLIP_PG_DIR=<folder>
#   export BANSLIP_TEST_PG='host=127.0.0.1 port=<port> user=postgres dbname=postgres'
#
# The superuser postgres connects without a password (the tests make their
# databases with it); every other role must give its password (scram-sha-256),
# so that the tests can try passwords right and wrong. The server refuses to
# run as root: as root its programs run as the user postgres, on a folder that
# user owns. Settings (environment, optional):
#   BANSLIP_PG_DIR   the server's folder (default: a new temporary folder)
#   BANSLIP_PG_FSYNC on or off (default off: nothing here must survive a crash)
# stop-postgres.sh stops the server and removes the folder. Messages go to
# standard error.
set -eu

say() { echo "start-postgres: $*" >&2; }

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ] || [ ! -x "$bin/pg_ctl" ]; then
  say "initdb and pg_ctl not found (apt-get install postgresql)"
  exit 1
fi

dir=${BANSLIP_PG_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/banslip-pg.XXXXXX")}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd -P)

as_server() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}
[ "$(id -u)" -eq 0 ] && chown postgres "$dir"

if [ ! -f "$dir/data/PG_VERSION" ]; then
  as_server "$bin/initdb" -D "$dir/data" -A trust -U postgres -E UTF8 --locale=C.UTF-8 \
    >"$dir/initdb.log" 2>&1 || { say "initdb failed:"; cat "$dir/initdb.log" >&2; exit 1; }
  cat >"$dir/data/pg_hba.conf" <<'HBA'
local all all                trust
host  all postgres 127.0.0.1/32 trust
host  all all      127.0.0.1/32 scram-sha-256
HBA
fi

# A free port: one the server can bind. Ports are tried from a random start so
# that runs side by side rarely try the same one.
start=$(( ($$ * 7919 + $(date +%s)) % 20000 + 30000 ))
for try in $(seq 0 30); do
  port=$((start + try * 37))
  if as_server "$bin/pg_ctl" -D "$dir/data" -l "$dir/log" -w -t 30 -o \
    "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=${BANSLIP_PG_FSYNC:-off} \
-c max_connections=200" start >/dev/null 2>&1; then
    echo "export BANSLIP_PG_DIR='$dir'"
    echo "export BANSLIP_TEST_PG='host=127.0.0.1 port=$port user=postgres dbname=postgres'"
    exit 0
  fi
done
say "the server did not start; its log:"
cat "$dir/log" >&2 || true
exit 1
