#!/usr/bin/env bash
# The hand still on Shift after the hotkey, then 2, pressed as a user does: X
# reports Shift+2 as "@", and the second text is pasted all the same, once
# Shift is let go. Ctrl+V is never sent while Shift is down (it would be
# Ctrl+Shift+V, the hotkey itself, and bring the popup back): Shift held 3 s,
# well past the paste's 160 ms, pastes nothing and leaves notepad in front
# until the release, then the paste comes. Shift held past the wait's 10 s
# bound pastes nothing at all, even after the release: the text stays on the
# clipboard. The holds are the user's hand, not waits for something.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

first="first text"
second="second ✓ text"

# nothing_yet WHAT: with Shift still down, nothing pasted and the popup not back.
nothing_yet() {
  probe notepad-text
  [ -z "$out" ] || fail "$1: [$out] pasted with Shift still down"
  run_probe wait-no-window "$POPUP_CLASS" 1000 || fail "$1: the popup came back with Shift still down"
  run_probe wait-foreground Notepad 1000 || fail "$1: notepad is not in front with Shift still down: $out"
}

start_with_notepad

# Newest first: the older text is the second row.
probe set-text "hex:$(hex "$second")"
settle_capture
probe set-text "hex:$(hex "$first")"
settle_capture
probe notepad-clear

note "Shift held 3 s after the digit"
xdotool keydown ctrl keydown shift keydown v keyup v
run_probe wait-foreground "$POPUP_CLASS" "$LIMIT_MS" || fail "the popup did not come to the front: $out"
xdotool keydown 2 keyup 2 keyup ctrl sleep 3
nothing_yet "3 s"
xdotool keyup shift
run_probe wait-notepad-text "hex:$(hex "$second")" "$LIMIT_MS" || fail "2 with Shift held pasted nothing: $out"
run_probe wait-foreground Notepad "$LIMIT_MS" || fail "notepad is not in front after the paste: $out"

note "Shift held 11 s after the digit, past the wait's bound"
probe notepad-clear
xdotool keydown ctrl keydown shift keydown v keyup v
run_probe wait-foreground "$POPUP_CLASS" "$LIMIT_MS" || fail "the popup did not come to the front: $out"
xdotool keydown 1 keyup 1 keyup ctrl sleep 11
nothing_yet "11 s"
xdotool keyup shift
probe get-text
[ "$out" = "$first" ] || fail "the chosen text is not on the clipboard after the bound: [$out]"
# The next paste is the later event that shows the given-up one never came:
# notepad, still empty, then holds that one alone.
open_popup
probe keys 2
run_probe wait-notepad-text "hex:$(hex "$second")" "$LIMIT_MS" || fail "after the given-up paste: $out"
note "passed"
