#!/usr/bin/env bash
# Twenty texts of 10 MB each (5 million UTF-16 units, made in the probe): all
# recorded, the popup opens (its time is reported), and the ninth pastes back
# whole, told by length and digest.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

readonly UNITS=5000000

expect_clean_desktop
start_clipvane
start_paste_target
for ((seed = 1; seed <= 20; seed++)); do
  probe set-big-text "$UNITS" "$seed"
  focus_paste_target
  open_popup
  close_popup
done
probe big-text-digest "$UNITS" 12  # the ninth newest of twenty
want=$out
focus_paste_target
probe time-hotkey "$POPUP_CLASS" "$LIMIT_MS"
note "the popup with 20 texts of 10 MB opened in (in front, painted): $out ms"
probe keys 9
wait_paste 1
[ "$out" = "text $want" ] || fail "pasted [$out], expected [text $want]"
note "passed"
