#!/usr/bin/env bash
# Draws the programs' and the installer's icon, banslip.ico beside this
# script: a collection slip (white, its lines and its bar code) on a blue
# square, at the sizes Windows asks for (16 to 256 pixels). Each size is drawn
# on a 256-pixel canvas and scaled, so the small ones stay the same picture.
# Needs ImageMagick's convert and icoutils' icotool; the .ico is committed, so the build does not.
#   packaging/windows/icon/make-icon.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bars=""
x=58
for width in 6 3 3 9 3 6 3 3 9 6 3 3 6 9 3 3 6 3 9; do
  bars+="rectangle $x,176 $((x + width - 1)),206 "
  x=$((x + width + 2))
done
convert -size 256x256 xc:none \
  -fill '#1f4e8c' -draw 'roundrectangle 8,8 247,247 36,36' \
  -fill white -draw 'rectangle 40,52 215,220' \
  -fill '#1f4e8c' -draw 'rectangle 58,72 197,86' \
  -fill '#8aa4c8' -draw 'rectangle 58,100 160,108 rectangle 58,120 180,128 rectangle 58,140 140,148' \
  -fill '#f2b705' -draw 'rectangle 168,136 197,158' \
  -fill black -draw "$bars" \
  "$work/256.png"
for size in 16 24 32 48 64; do
  convert "$work/256.png" -resize "${size}x${size}" "$work/$size.png"
done
# The large one stays PNG inside the .ico (Vista onwards reads it so), a
# tenth of its bitmap's size in every program that carries it.
icotool -c -o "$here/banslip.ico" "$work"/16.png "$work"/24.png "$work"/32.png "$work"/48.png \
  "$work"/64.png -r "$work"/256.png
