#!/usr/bin/env bash
# The popup at a display scaling (DPI 96, 144 or 192, the one argument): on a
# desktop large enough that its logical size stays 1024x768, the popup opens at
# the pointer, 12 logical pixels off, as wide as it is at 100 % times the scale,
# its thumbnail sharp (a checkerboard of as many pixels as the thumbnail shows
# comes out black and white, not grey), the tray menu opens; pictures of the
# popup and the menu, with no box of a missing glyph (the README shows 200 %).
. "$(dirname "$0")/lib.sh"
dpi=$1
shift
if [ "$dpi" = 96 ]; then
  wine_test_init "$@"
else
  wine_test_init "$@" --fresh-prefix --log-pixels "$dpi"
fi

percent=$((dpi * 100 / 96))
scaled() { echo $((($1 * dpi + 48) / 96)); }  # logical to device pixels, rounded
near() { [ $(($1 - $2)) -le 1 ] && [ $(($2 - $1)) -le 1 ]; }

expect_clean_desktop
start_clipvane $EN_ENV
# A checkerboard exactly as large as the thumbnail shows it at this scale.
probe set-image "$(scaled 110)" "$(scaled 70)" png checkerboard
probe set-text "hex:$(hex "Meeting moved to Thursday 14:00")"
pointer_x=$(scaled 250) pointer_y=$(scaled 40)
xdotool mousemove "$pointer_x" "$pointer_y"
open_popup
probe window-rect "$POPUP_CLASS"
read -r left top right bottom <<<"$out"
near "$left" $((pointer_x + $(scaled 12))) && near "$top" $((pointer_y + $(scaled 12))) \
  || fail "at $percent % the popup is at $left,$top for the pointer at $pointer_x,$pointer_y"
near $((right - left)) "$(scaled 460)" || fail "at $percent % the popup is $((right - left)) px wide"

# The middle of the one thumbnail.
thumbnail_point 0 1
read -r cx cy <<<"$out"
import -window root -crop "16x16+$((cx - 8))+$((cy - 8))" "$work/thumbnail.png" 2>>"$work/import.log" || fail "no screenshot"
convert "$work/thumbnail.png" -colorspace Gray -depth 8 txt:- | sed -n 's/.*gray(\([0-9]*\)).*/\1/p' >"$work/grays"
dark=$(awk '$1 < 64' "$work/grays" | wc -l) light=$(awk '$1 > 191' "$work/grays" | wc -l)
[ "$dark" -ge 96 ] && [ "$light" -ge 96 ] \
  || fail "at $percent % the thumbnail is not sharp: $dark dark and $light light of 256 pixels"
close_popup

# The picture: images and texts as a user has them.
probe set-image 160 100 png
settle_capture_at() { xdotool mousemove "$pointer_x" "$pointer_y"; open_popup; close_popup; }
settle_capture_at
probe set-image 200 80 png
settle_capture_at
probe set-text "hex:$(hex "The quarterly report is attached. Please check the figures in section 3 before Friday's call.")"
settle_capture_at
probe set-text "npm run build -- --release"
xdotool mousemove "$pointer_x" "$pointer_y"
open_popup
shot_window "$POPUP_CLASS" "$out_dir/popup-$percent.png" "$(scaled 24)"
tofu_free "$out_dir/popup-$percent.png" || fail "boxes of missing glyphs in popup-$percent.png: $out"
close_popup

open_tray_menu
xdotool mousemove "$(scaled 500)" "$(scaled 300)"
run_probe wait-no-window "$TOOLTIP_CLASS" "$LIMIT_MS" || fail "the icon's tooltip stayed"
shot_window "$MENU_CLASS" "$out_dir/tray-menu-$percent.png" "$(scaled 8)"
tofu_free "$out_dir/tray-menu-$percent.png" || fail "boxes of missing glyphs in tray-menu-$percent.png: $out"
close_tray_menu
note "pictures in $out_dir"
note "passed"
