#!/usr/bin/env bash
# The hand still on Ctrl+Shift after the hotkey, then 2, pressed as a user
# does: X reports Shift+2 as "@", and the second text is pasted all the same,
# once the modifiers are let go.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

first="first text"
second="second ✓ text"

start_with_notepad

# Newest first: the older text is the second row.
probe set-text "hex:$(hex "$second")"
settle_capture
probe set-text "hex:$(hex "$first")"
settle_capture
probe notepad-clear

xdotool keydown ctrl keydown shift keydown v keyup v
run_probe wait-foreground "$POPUP_CLASS" "$LIMIT_MS" || fail "the popup did not come to the front: $out"
xdotool keydown 2 keyup 2
xdotool keyup shift keyup ctrl
run_probe wait-notepad-text "hex:$(hex "$second")" "$LIMIT_MS" || fail "2 with Shift held pasted nothing: $out"
run_probe wait-foreground Notepad "$LIMIT_MS" || fail "notepad is not in front after the paste: $out"
note "passed"
