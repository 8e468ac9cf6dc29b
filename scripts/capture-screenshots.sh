#!/usr/bin/env bash
# Takes the README's pictures from real runs on a virtual display:
#
#   docs/error-box.png       the error box of a run whose CUPS queue does not
#                            exist (a private print server of its own), taken
#                            with the window manager's frame, then closed with OK
#   docs/alignment-slip.png  banslip_align's slip for bank 347 as
#                            banslip_preview shows it
#
#   scripts/capture-screenshots.sh     (BANSLIP_BUILD_DIR=build: use that build folder)
#
# Installs what is missing with apt-get (through sudo when not root): what
# the build and the tests need (Xvfb, xdotool, ImageMagick among them), a
# small window manager (IceWM) and the DejaVu fonts.
# Everything it starts is stopped at the end; its files stay under
# $TMPDIR/banslip-fotos for a look.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BANSLIP_BUILD_DIR:-$root/build-demo}"  # an existing build folder may be named
work="${TMPDIR:-/tmp}/banslip-fotos"
mono=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf

"$root/scripts/install-dependencies.sh"
missing=()
command -v icewm >/dev/null 2>&1 || missing+=(icewm)
[ -f "$mono" ] || missing+=(fonts-dejavu-core)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=
  [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "${missing[@]}"
fi

[ -f "$build/CMakeCache.txt" ] ||
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBANSLIP_TESTS=OFF \
    -DBANSLIP_BENCH=OFF >/dev/null
cmake --build "$build" -j "${BANSLIP_JOBS:-2}" --target banslip347 banslip_align \
  banslip_preview banslip_make_demo_db banslip-cups banslip-window

rm -rf "$work"
mkdir -p "$work/app" "$work/dados" "$work/spool/EPSON_LX-300"
chmod 0755 "$work"  # the print server runs its backend as another user
for file in banslip347 banslip_align banslip-cups.so banslip-window.so; do
  cp "$build/$file" "$work/app/"
done

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  BANSLIP_CUPSD_DIR="$work/cupsd" sh "$root/tests/cups/stop-cupsd.sh" >/dev/null 2>&1 || true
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
icewm >"$work/icewm.log" 2>&1 &
pids+=($!)
sleep 1

# A private print server whose only queue is not the one the settings name.
eval "$(BANSLIP_CUPSD_DIR="$work/cupsd" BANSLIP_CUPS_PORT=9157 \
  sh "$root/tests/cups/start-cupsd.sh")"
export CUPS_SERVER

export BANSLIP_DB_PASSWORD=lurgatin
"$build/banslip_make_demo_db" "$work/dados/Base.db" >/dev/null
printf '[Imprime Bloqueto]\r\nNome=EPSON_LX-300\r\nLimite=1.000,00\r\nTaxa=2,50\r\n' \
  >"$work/dados/Cfg.ini"

# The error box: the run waits on it until OK is pressed.
BANSLIP_UI=window "$work/app/banslip347" "$work/dados/Base.db;$work/dados/Cfg.ini;B;D;A0001;" \
  >"$work/run.log" 2>&1 &
run=$!
box=$(timeout 30 xdotool search --sync --name '^Imprime Bloqueto$' | tail -n 1)
sleep 1
import -window "$box" -frame "$root/docs/error-box.png"
xdotool windowfocus --sync "$box" key Return
status=0
wait "$run" || status=$?
echo "the run ended with status $status; its log line:"
cat "$work/app/LOGs/Log_Err.txt"
echo

# The alignment slip, through a spool folder, as the preview shows it.
BANSLIP_SPOOL_DIR="$work/spool" "$work/app/banslip_align" 347 "$work/dados/Cfg.ini"
"$build/banslip_preview" "$work"/spool/EPSON_LX-300/Tavlo-*.prn |
  grep -v -e '^===' -e '^Every byte' | sed '/^$/d' >"$work/alignment.txt"
# Drawn on a canvas: a label would drop each line's leading blanks. The
# stock ImageMagick, not a wrapper that may stand before it on the PATH.
magick=$(command -v convert-im6.q16 || echo /usr/bin/convert)
"$magick" -size 800x620 xc:white -font "$mono" -pointsize 13 -fill black \
  -annotate +12+22 "$(cat "$work/alignment.txt")" -trim -bordercolor white -border 12 \
  "$root/docs/alignment-slip.png"
echo "written: docs/error-box.png, docs/alignment-slip.png"
