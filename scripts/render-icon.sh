#!/usr/bin/env bash
# Renders packaging/clipvane.svg into packaging/clipvane.ico, in the sizes
# Windows asks for (taskbar, Explorer's views, Start, the Apps list). The .ico
# is committed, so a Windows build needs neither tool; run this after editing
# the SVG. Needs rsvg-convert (librsvg2-bin) and icotool (icoutils).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
svg=$root/packaging/clipvane.svg
ico=$root/packaging/clipvane.ico
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pngs=()
for size in 16 20 24 32 40 48 64; do
  rsvg-convert -w "$size" -h "$size" "$svg" -o "$work/$size.png"
  pngs+=("$work/$size.png")
done
# 256 px is kept as PNG inside the .ico (as Windows' own icons are); the small
# sizes as 32-bit bitmaps, which every part of Windows reads.
rsvg-convert -w 256 -h 256 "$svg" -o "$work/256.png"
icotool -c -o "$ico" "${pngs[@]}" -r "$work/256.png"
icotool -l "$ico"
