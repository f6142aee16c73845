#!/usr/bin/env bash
# The pointer resting on a row of a 10 MB text: its tooltip comes, and the
# program answers all the while. A hang check far above what a tooltip takes:
# laying out the whole text took 24 s.
# WORKAROUND: under Wine the tooltip's window takes the activation that Qt
# shows it without, so the popup loses the focus and hides soon after; the
# program's windows answer all the same, hidden or not.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

readonly TOOLTIP_WINDOW=${POPUP_CLASS/Tool/ToolTipDropShadow}

# Onto row 1, below the margin and the section heading.
onto_row_1() {
  xdotool mousemove $((left + 120)) $((top + 50))
  xdotool mousemove $((left + 125)) $((top + 57))
  move_again_at=$((SECONDS + 10))
}

# Each try: the program answered within 2 s; done once the tooltip has come.
# WORKAROUND: once, in a whole run, Wine let both moves pass by (the popup in
# front, no tooltip for a minute); as for the tray icon's tooltip, the move is
# made again every 10 s.
answered_until_the_tooltip() {
  run_probe answers "$POPUP_CLASS" 2000 || fail "no answer within 2 s while the tooltip comes: $out"
  not_running tooltip && return 0
  if [ "$SECONDS" -ge "$move_again_at" ]; then
    note "no tooltip yet: onto the row again"
    onto_row_1
  fi
  return 1
}

expect_clean_desktop
start_clipvane
start_notepad
probe set-big-text 5000000 7 one-line
focus_notepad
open_popup
probe window-rect "$POPUP_CLASS"
read -r left top _ _ <<<"$out"
start tooltip "$probe_exe" wait-window "$TOOLTIP_WINDOW" "$LIMIT_MS"
onto_row_1
wait_for answered_until_the_tooltip || fail "no tooltip came"
expect_exit tooltip 0 "of the wait for the tooltip"
running clipvane || fail "clipvane.exe ended"
note "passed"
