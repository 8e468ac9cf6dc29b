#!/bin/sh
# Stops the server of start-mariadb.sh and removes its folder. Takes the same
# BANSLIP_MARIADB_DIR; does nothing when it is unset or holds no server.
set -eu

dir=${BANSLIP_MARIADB_DIR:-}
[ -n "$dir" ] && [ -d "$dir" ] || exit 0
if [ -f "$dir/my.pid" ]; then
  pid=$(cat "$dir/my.pid")
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
fi
rm -rf "$dir"
