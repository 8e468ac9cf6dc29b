#!/bin/sh
# Starts a throwaway MariaDB server for the tests, on a socket of its own and
# no network, and prints the variables the tests read, as shell lines:
#
#   eval "$(tests/mariadb/start-mariadb.sh)"
#
# prints
#   export BANSLIP_MARIADB_DIR=<folder>
#   export BANSLIP_TEST_MARIADB='<folder>/my.sock'
#
# root connects through the socket with the password "root" (the tests make
# their databases and users with it); every other user gives its own. The
# server runs as the user who starts it (root may, with --user=root).
# Settings (environment, optional):
#   BANSLIP_MARIADB_DIR  the server's folder (default: a new temporary folder)
#   BANSLIP_MARIADB_FLUSH  innodb_flush_log_at_trx_commit: 1 syncs each commit
#                          (default 0: nothing here must survive a crash)
# stop-mariadb.sh stops the server and removes the folder. Messages go to
# standard error.
set -eu

say() { echo "start-mariadb: $*" >&2; }

for program in mariadb-install-db mariadbd mariadb; do
  command -v "$program" >/dev/null 2>&1 || [ -x "/usr/sbin/$program" ] || {
    say "$program not found (apt-get install mariadb-server mariadb-client)"
    exit 1
  }
done
server=$(command -v mariadbd 2>/dev/null || echo /usr/sbin/mariadbd)

dir=${BANSLIP_MARIADB_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/banslip-my.XXXXXX")}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd -P)
# The socket's path must stay under the 107 bytes a Unix socket name holds.
sock="$dir/my.sock"

if [ ! -d "$dir/data/mysql" ]; then
  mariadb-install-db --no-defaults --datadir="$dir/data" --auth-root-authentication-method=normal \
    --user="$(id -un)" >"$dir/install.log" 2>&1 ||
    { say "mariadb-install-db failed:"; cat "$dir/install.log" >&2; exit 1; }
fi

# Nothing here must survive a crash of the test machine: no flush at commit,
# unless a benchmark asks for a real server's.
"$server" --no-defaults --user="$(id -un)" --datadir="$dir/data" --socket="$sock" \
  --skip-networking --pid-file="$dir/my.pid" \
  --innodb-flush-log-at-trx-commit="${BANSLIP_MARIADB_FLUSH:-0}" \
  --innodb-buffer-pool-size=64M --max-connections=200 \
  --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
  >"$dir/my.err" 2>&1 &
for _ in $(seq 300); do
  if mariadb --no-defaults -S "$sock" -uroot -e 'select 1' >/dev/null 2>&1 ||
     mariadb --no-defaults -S "$sock" -uroot -proot -e 'select 1' >/dev/null 2>&1; then
    mariadb --no-defaults -S "$sock" -uroot -e \
      "ALTER USER root@localhost IDENTIFIED BY 'root'" >/dev/null 2>&1 || true
    echo "export BANSLIP_MARIADB_DIR='$dir'"
    echo "export BANSLIP_TEST_MARIADB='$sock'"
    exit 0
  fi
  sleep 0.1
done
say "the server did not start; its log:"
cat "$dir/my.err" >&2 || true
exit 1
