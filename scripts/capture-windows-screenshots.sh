#!/usr/bin/env bash
# Takes the README's picture of the Windows edition's error box from a real
# run under Wine on a virtual display, as scripts/capture-screenshots.sh
# takes the Linux ones:
#
#   docs/windows-error-box.png   the MessageBoxW box of a run whose printer
#                                Windows does not know (with the window
#                                manager's frame when IceWM is installed),
#                                then answered with Return
#
#   scripts/capture-windows-screenshots.sh
#
# Builds the Windows edition first (scripts/build-windows.sh). Needs Xvfb,
# xdotool and ImageMagick; IceWM if installed (scripts/capture-screenshots.sh
# installs it). Everything it starts is stopped at the end; its files stay under
# $TMPDIR/banslip-fotos-windows for a look.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work="${TMPDIR:-/tmp}/banslip-fotos-windows"
build="$root/build-windows"

"$root/scripts/build-windows.sh" --edition 64 >/dev/null
rm -rf "$work"
mkdir -p "$work/app" "$work/dados"
cp "$build/banslip347.exe" "$build/banslip_make_demo_db.exe" "$work/app/"

pids=()
cleanup() {
  WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

# A display number nobody uses.
for display in $(seq 90 120); do
  [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] || break
done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":$display"
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
# A window manager frames the box with its title, when there is one.
if command -v icewm >/dev/null 2>&1; then
  icewm >"$work/icewm.log" 2>&1 &
  pids+=($!)
fi

# No print server: Windows knows no printer at all.
export WINEPREFIX="$work/prefix" WINEDEBUG=-all CUPS_SERVER="$work/no-cupsd.sock"
export BANSLIP_DB_PASSWORD=lurgatin
wineboot -i >/dev/null 2>&1
wine "$work/app/banslip_make_demo_db.exe" "Z:${work//\//\\}\\dados\\Base.db" >/dev/null
printf '[Imprime Bloqueto]\r\nNome=EPSON LX-300\r\nLimite=1.000,00\r\nTaxa=2,50\r\n' \
  >"$work/dados/Cfg.ini"

# The run waits on its box until Return is pressed.
data="Z:${work//\//\\}\\dados"
BANSLIP_UI=window wine "$work/app/banslip347.exe" "$data\\Base.db;$data\\Cfg.ini;B;D;A0001;" \
  >"$work/run.log" 2>&1 &
run=$!
box=$(timeout 60 xdotool search --sync --name '^Imprime Bloqueto$' | tail -n 1)
sleep 1
import -window "$box" -frame "$root/docs/windows-error-box.png"
xdotool windowfocus --sync "$box" key Return
status=0
wait "$run" || status=$?
echo "the run ended with status $status; its log line:"
iconv -f WINDOWS-1252 -t UTF-8 "$work/app/LOGs/Log_Err.txt"
echo "written: docs/windows-error-box.png"
