#!/usr/bin/env bash
# The pointer resting on a row of a 10 MB text: its tooltip comes, and the
# program answers all the while. A hang check far above what a tooltip takes:
# laying out the whole text took 24 s.
# WORKAROUND: under Wine the tooltip's window takes the activation that Qt
# shows it without, so the popup loses the focus and hides soon after; the
# program's windows answer all the same, hidden or not.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

# Each try: the program answered within 2 s; done once the tooltip has come.
answered_until_the_tooltip() {
  run_probe answers "$POPUP_CLASS" 2000 || fail "no answer within 2 s while the tooltip comes: $out"
  row_tooltip_came
}

expect_clean_desktop
start_clipvane
start_notepad
probe set-big-text 5000000 7 one-line
focus_notepad
open_popup
hover_row_1
wait_for answered_until_the_tooltip || fail "no tooltip came"
expect_exit tooltip 0 "of the wait for the tooltip"
running clipvane || fail "clipvane.exe ended"
note "passed"
