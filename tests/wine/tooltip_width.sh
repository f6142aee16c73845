#!/usr/bin/env bash
# A row's tooltip on a long line of Japanese, and on one of wide Latin
# capitals: each is cut where its width reaches the desktop's, with "…", and
# the tooltip's window stays within the desktop.
# WORKAROUND: under Wine the tooltip's window takes the activation that Qt
# shows it without, so the popup hides soon after; the popup is opened anew
# for each text.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

# tooltip_within TEXT: TEXT, the newest copy, shows a tooltip no wider than the desktop.
tooltip_within() {
  probe set-text "hex:$(hex "$1")"
  focus_notepad
  open_popup
  hover_row_1
  wait_for row_tooltip_came || fail "no tooltip came"
  expect_exit tooltip 0 "of the wait for the tooltip"
  local t_left t_right
  probe window-rect "$ROW_TOOLTIP_CLASS"
  read -r t_left _ t_right _ <<<"$out"
  note "tooltip $((t_right - t_left)) px wide, from $t_left, on a desktop of $desktop_width"
  [ $((t_right - t_left)) -le "$desktop_width" ] || fail "the tooltip is $((t_right - t_left)) px wide"
  [ "$t_left" -ge 0 ] && [ "$t_right" -le "$desktop_width" ] || fail "the tooltip passes the desktop's edge"
  xdotool mousemove 500 300
  probe keys Escape
}

expect_clean_desktop
start_clipvane
start_notepad
probe window-rect Shell_TrayWnd
read -r d_left _ d_right _ <<<"$out"
desktop_width=$((d_right - d_left))

tooltip_within "$(printf '日%.0s' $(seq 1500))"
tooltip_within "$(printf 'W%.0s' $(seq 1500))"
running clipvane || fail "clipvane.exe ended"
note "passed"
