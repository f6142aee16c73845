#!/usr/bin/env bash
# A 100 MB text (50 million UTF-16 units, made in the probe): recorded whole,
# the popup opens with it, and it pastes back whole, told by length and digest.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

readonly UNITS=50000000

expect_clean_desktop
start_clipvane
start_paste_target
probe big-text-digest "$UNITS" 100
want=$out
probe set-text "a short one"
note "set the 100 MB text"
probe set-big-text "$UNITS" 100
focus_paste_target
probe time-hotkey "$POPUP_CLASS" "$LIMIT_MS"
note "the popup with the 100 MB text opened in (in front, painted): $out ms"
# The newest text, the big one, is row 1.
probe keys 1
wait_paste 1
[ "$out" = "text $want" ] || fail "pasted [$out], expected [text $want]"
running clipvane || fail "clipvane.exe ended"
note "passed"
