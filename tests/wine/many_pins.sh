#!/usr/bin/env bash
# A thousand pins: the popup opens (its time is reported), no taller than the
# screen's available area; the wheel and the scroll bar move its content, and
# the last row, at the very bottom, can be unpinned and pasted with the pointer.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

readonly COUNT=1000
pins=$(pins_file)
pin_text() { printf 'pinned text number %d with a few more words' "$1"; }
pins_in_file() { grep -c '^  "' "$pins"; }
pins_in_file_are() { [ "$(pins_in_file)" -eq "$1" ]; }

# white_runs X: the white buttons down the popup's column X, one "top bottom" a
# line: the rows, then the clear button.
white_runs() {
  probe window-rect "$POPUP_CLASS"
  local left top right bottom
  read -r left top right bottom <<<"$out"
  probe white-runs "$1" "$top" "$bottom" 20
}

# at_the_bottom: the scroll bar's thumb (a white run down its column) touches
# its down arrow (the last white run). Else the wheel turns on, over the bar,
# where no row's tooltip comes up.
at_the_bottom() {
  probe window-rect "$POPUP_CLASS"
  local left top right bottom
  read -r left top right bottom <<<"$out"
  probe white-runs $((right - POPUP_BAR_COLUMN)) "$top" "$bottom" 4
  local runs
  mapfile -t runs <<<"$out"
  local n=${#runs[@]} thumb_end arrow_start
  read -r _ thumb_end <<<"${runs[n - 2]}"
  read -r arrow_start _ <<<"${runs[n - 1]}"
  [ $((arrow_start - thumb_end)) -le 4 ] && return 0
  xdotool mousemove $((right - POPUP_BAR_COLUMN)) 300 click --repeat 150 --delay 2 5
  return 1
}
to_the_bottom() {
  wait_for at_the_bottom || fail "the wheel did not bring the last rows into view"
}

expect_clean_desktop
texts=()
for ((i = 1; i <= COUNT; i++)); do
  texts+=("$(pin_text "$i")")
done
write_pins "${texts[@]}"
start_clipvane --keep-pins
start_notepad

focus_notepad
xdotool mousemove 300 300
probe time-hotkey "$POPUP_CLASS" "$LIMIT_MS"
note "the popup with $COUNT pins opened in (in front, painted): $out ms"
probe window-rect "$POPUP_CLASS"
read -r left top right bottom <<<"$out"
probe window-rect Shell_TrayWnd
read -r _ bar_top _ _ <<<"$out"
[ "$top" -eq 0 ] && [ "$bottom" -eq "$bar_top" ] || fail "the popup is at $top-$bottom, the area 0-$bar_top"
[ $((right - left)) -ge 460 ] && [ $((right - left)) -le 680 ] || fail "the popup is $((right - left)) px wide"
# The pin buttons, left of the scroll bar, wherever the popup opened.
pin_column() {
  probe window-rect "$POPUP_CLASS"
  read -r left top right bottom <<<"$out"
  pin_column=$((right - POPUP_PIN_COLUMN - POPUP_SCROLL_BAR))
}
pin_column

white_runs "$pin_column"
before=$out
xdotool mousemove $(((left + right) / 2)) 300 click --repeat 3 --delay 50 5
white_runs "$pin_column"
[ "$out" != "$before" ] || fail "the wheel did not move the rows"

note "unpin the last pin, at the bottom"
to_the_bottom
white_runs "$pin_column"
read -r run_top run_bottom <<<"$(tail -n 2 <<<"$out" | head -n 1)"
xdotool mousemove "$pin_column" $(((run_top + run_bottom) / 2)) click 1
wait_for pins_in_file_are $((COUNT - 1)) || fail "pins.json holds $(pins_in_file) pins after the click"
grep -qF "$(pin_text "$COUNT")" "$pins" && fail "the last pin is still in pins.json"
run_probe wait-no-window "$POPUP_CLASS" "$LIMIT_MS" || fail "the popup stayed after the pin click"

note "paste the last row, at the bottom"
focus_notepad
probe notepad-clear
open_popup
pin_column
to_the_bottom
white_runs "$pin_column"
read -r run_top run_bottom <<<"$(tail -n 2 <<<"$out" | head -n 1)"
xdotool mousemove $((left + POPUP_ROW_X)) $(((run_top + run_bottom) / 2)) click 1
run_probe wait-notepad-text "hex:$(hex "$(pin_text "$COUNT")")" "$LIMIT_MS" || fail "the last row pasted: $out"
rm -f "$pins"
note "passed"
