#!/bin/sh
# Stops the private CUPS daemon of start-cupsd.sh and removes its folder.
# Takes the same BANSLIP_CUPSD_DIR; does nothing when no daemon runs there.
set -eu

dir=${BANSLIP_CUPSD_DIR:-${TMPDIR:-/tmp}/banslip-cupsd}
[ -d "$dir" ] || exit 0
dir=$(cd "$dir" && pwd -P)

if [ -f "$dir/cupsd.pid" ]; then
  pid=$(cat "$dir/cupsd.pid")
  # Only our own daemon, never a process that reused the number.
  ours() {
    [ -n "$pid" ] && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null |
      grep -q -- "$dir/conf/cupsd.conf"
  }
  if ours; then
    kill -TERM "$pid" 2>/dev/null || true
    tries=0
    while ours && [ $tries -lt 100 ]; do
      tries=$((tries + 1))
      sleep 0.1
    done
    if ours; then kill -KILL "$pid" 2>/dev/null || true; fi
  fi
fi
rm -rf "$dir"
