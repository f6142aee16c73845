#!/usr/bin/env bash
# Ctrl+Shift+V pressed again while the popup is open: the popup is in front
# then, and the paste must still land in notepad, which the user was working
# in, and leave notepad in front. (The keys held until the keyboard repeats
# ask the same, but Wine 8 hands the program only the first of the repeated
# hotkeys while its popup is in front: that case is tested natively.)
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

text="pressed twice ✓"

start_with_notepad
probe set-text "hex:$(hex "$text")"
settle_capture

note "Ctrl+Shift+V twice, then 1"
open_popup
open_popup
probe keys 1
run_probe wait-notepad-text "hex:$(hex "$text")" "$LIMIT_MS" || fail "after a second press: $out"
run_probe wait-foreground Notepad "$LIMIT_MS" || fail "notepad is not in front after the paste: $out"
note "passed"
