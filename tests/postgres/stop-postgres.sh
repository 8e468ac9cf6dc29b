#!/bin/sh
# Stops the server of start-postgres.sh and removes its folder. Takes the same
# BANSLIP_PG_DIR; does nothing when it is unset or holds no server.
set -eu

dir=${BANSLIP_PG_DIR:-}
[ -n "$dir" ] && [ -d "$dir" ] || exit 0
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -f "$dir/data/postmaster.pid" ] && [ -n "$bin" ]; then
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 30 stop >/dev/null 2>&1 || true
  else
    "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 30 stop >/dev/null 2>&1 || true
  fi
fi
rm -rf "$dir"
