#!/usr/bin/env bash
# Renders packaging/clipvane.svg into packaging/clipvane.ico, in the sizes
# Windows asks for (taskbar, Explorer's views, Start, the Apps list), and into
# the installer's welcome-page picture packaging/installer-side.bmp. Both are
# committed, so a Windows build needs none of these tools; run this after
# editing the SVG. Needs rsvg-convert (librsvg2-bin), icotool (icoutils) and
# ImageMagick's convert.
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

# NSIS wants a 164x314 bitmap without alpha: the icon on a deeper blue than its board.
rsvg-convert -w 128 -h 128 "$svg" -o "$work/side-icon.png"
convert -size 164x314 xc:'#0f2a4f' "$work/side-icon.png" -geometry +18+40 -composite \
  -type TrueColor BMP3:"$root/packaging/installer-side.bmp"
