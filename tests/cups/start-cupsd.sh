#!/bin/sh
# Starts a private CUPS daemon for the tests, with one raw queue whose jobs go
# to a TCP port on this machine where the test listens, and prints the
# variables the tests read, as shell lines:
#
#   eval "$(tests/cups/start-cupsd.sh)"
#
# prints
#   export CUPS_SERVER=<folder>/cups.sock
#   export BANSLIP_CUPS_QUEUE=<queue>
#   export BANSLIP_CUPS_PORT=<port>
#
# Settings (environment, all optional):
#   BANSLIP_CUPSD_DIR   the daemon's private folder (default $TMPDIR/banslip-cupsd)
#   BANSLIP_CUPS_QUEUE  the queue's name (default BANSLIP_TEST)
#   BANSLIP_CUPS_PORT   the port the queue sends to (default 9105)
#
# Running it again while the daemon runs only makes sure the queue exists. It
# touches nothing outside its folder; stop-cupsd.sh stops the daemon and
# removes the folder. Messages go to standard error.
set -eu

dir=${BANSLIP_CUPSD_DIR:-${TMPDIR:-/tmp}/banslip-cupsd}
queue=${BANSLIP_CUPS_QUEUE:-BANSLIP_TEST}
port=${BANSLIP_CUPS_PORT:-9105}

say() { echo "start-cupsd: $*" >&2; }

cupsd_bin=$(command -v cupsd 2>/dev/null || true)
[ -n "$cupsd_bin" ] || cupsd_bin=/usr/sbin/cupsd
if [ ! -x "$cupsd_bin" ] || ! command -v lpadmin >/dev/null 2>&1; then
  say "cupsd or lpadmin missing (apt-get install cups cups-client)"
  exit 1
fi
if [ ! -x /usr/lib/cups/backend/socket ]; then
  say "the socket backend is missing (apt-get install cups)"
  exit 1
fi

mkdir -p "$dir"
dir=$(cd "$dir" && pwd -P)
socket=$dir/cups.sock
# A Unix socket path must fit in sun_path.
if [ ${#socket} -gt 100 ]; then
  say "folder name too long for a socket: $dir (set BANSLIP_CUPSD_DIR)"
  exit 1
fi
export CUPS_SERVER="$socket"

running() {
  [ -f "$dir/cupsd.pid" ] || return 1
  pid=$(cat "$dir/cupsd.pid")
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 1
  # Only our own daemon counts, not a process that reused the number.
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q -- "$dir/conf/cupsd.conf" || return 1
  lpstat -r 2>/dev/null | grep -q "is running"
}

if ! running; then
  rm -rf "$dir/conf" "$dir/state" "$dir/cache" "$dir/spool" "$dir/tmp" "$dir/log" \
    "$dir/cupsd.pid" "$socket"
  # cupsd runs the backend as user lp: the folders must be reachable by it.
  chmod 0755 "$dir"
  mkdir -p "$dir/conf/ppd" "$dir/state" "$dir/cache" "$dir/spool" "$dir/tmp" "$dir/log"
  chmod 0755 "$dir/conf" "$dir/conf/ppd" "$dir/state" "$dir/cache" "$dir/spool" "$dir/log"
  chmod 1777 "$dir/tmp"

  system_group=
  if [ "$(id -u)" = 0 ]; then
    # The packaged default, lpadmin, may be missing on a fresh machine.
    system_group="SystemGroup root"
  fi
  cat >"$dir/conf/cups-files.conf" <<CONF
ServerRoot $dir/conf
StateDir $dir/state
CacheDir $dir/cache
RequestRoot $dir/spool
TempDir $dir/tmp
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
ServerBin /usr/lib/cups
DataDir /usr/share/cups
Sandboxing relaxed
$system_group
CONF
  cat >"$dir/conf/cupsd.conf" <<CONF
Listen $socket
Browsing Off
WebInterface No
DefaultAuthType None
LogLevel info
ErrorPolicy abort-job
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
CONF
  chmod 0644 "$dir/conf/cups-files.conf" "$dir/conf/cupsd.conf"

  # The daemon keeps none of this script's output open, so that "$(...)"
  # returns while it runs.
  "$cupsd_bin" -f -c "$dir/conf/cupsd.conf" -s "$dir/conf/cups-files.conf" \
    </dev/null >>"$dir/log/cupsd.out" 2>&1 &
  echo $! >"$dir/cupsd.pid"

  tries=0
  until lpstat -r 2>/dev/null | grep -q "is running"; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ] || ! kill -0 "$(cat "$dir/cupsd.pid")" 2>/dev/null; then
      say "cupsd did not start; its log:"
      cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null || true
      exit 1
    fi
    sleep 0.1
  done
fi

if ! lpstat -v "$queue" >/dev/null 2>&1; then
  # Raw queues are deprecated in CUPS 2.4 but still work; the warning is noise.
  lpadmin -p "$queue" -E -v "socket://127.0.0.1:$port" -m raw \
    -o printer-error-policy=abort-job >/dev/null 2>&1 || {
    say "could not create queue $queue"
    exit 1
  }
fi
cupsenable "$queue" >/dev/null 2>&1 || true
cupsaccept "$queue" >/dev/null 2>&1 || true

echo "export CUPS_SERVER=$socket"
echo "export BANSLIP_CUPS_QUEUE=$queue"
echo "export BANSLIP_CUPS_PORT=$port"
