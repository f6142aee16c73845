#!/usr/bin/env bash
# A row's tooltip on a long line of Japanese, and on one of wide Latin
# capitals: each is cut where its width reaches the desktop's, with "…", and
# the tooltip's window stays within the desktop. So it does on thousands of
# line feeds, U+2028 or U+2029 between two words: each ends one of its lines.
# WORKAROUND: under Wine the tooltip's window takes the activation that Qt
# shows it without, so the popup hides soon after; the popup is opened anew
# for each text.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

# tooltip_within TEXT: TEXT, the newest copy, shows a tooltip within the desktop.
tooltip_within() {
  probe set-text "hex:$(hex "$1")"
  focus_notepad
  open_popup
  hover_row_1
  wait_for row_tooltip_came || fail "no tooltip came"
  expect_exit tooltip 0 "of the wait for the tooltip"
  local t_left t_top t_right t_bottom
  probe window-rect "$ROW_TOOLTIP_CLASS"
  read -r t_left t_top t_right t_bottom <<<"$out"
  note "tooltip $((t_right - t_left)) x $((t_bottom - t_top)) px, from ($t_left, $t_top), on a desktop of $desktop_width x $desktop_height"
  [ $((t_right - t_left)) -le "$desktop_width" ] || fail "the tooltip is $((t_right - t_left)) px wide"
  [ "$t_left" -ge 0 ] && [ "$t_right" -le "$desktop_width" ] || fail "the tooltip passes the desktop's edge"
  [ "$t_top" -ge 0 ] && [ "$t_bottom" -le "$desktop_height" ] || fail "the tooltip passes the desktop's top or bottom"
  xdotool mousemove 500 300
  probe keys Escape
}

expect_clean_desktop
start_clipvane
start_notepad
probe window-rect Shell_TrayWnd
# The taskbar lies along the desktop's bottom.
read -r d_left _ d_right d_bottom <<<"$out"
desktop_width=$((d_right - d_left))
desktop_height=$d_bottom

tooltip_within "$(printf '日%.0s' $(seq 1500))"
tooltip_within "$(printf 'W%.0s' $(seq 1500))"
# A line feed, U+2028 and U+2029 in UTF-8.
for line_end in '\n' '\xe2\x80\xa8' '\xe2\x80\xa9'; do
  printf -v run "$line_end%.0s" $(seq 3000)
  tooltip_within "top${run}end"
done
running clipvane || fail "clipvane.exe ended"
note "passed"
