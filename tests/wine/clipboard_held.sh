#!/usr/bin/env bash
# Another program holds the clipboard open (sync tools, remote desktops do) just
# as an entry is chosen: the write fails, and nothing is pasted, neither then
# nor once the clipboard is free, but notepad comes back to the front by itself,
# so that the user can type on. The user's next copy is recorded and pasted,
# and notepad then holds exactly it.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

first="copied before the hold"
next="the next copy"

start_with_notepad
probe set-text "$first"
settle_capture
probe set-text "hex:$(hex "the newest one")"
settle_capture

note "the clipboard held while 2 is pressed"
start holder "$probe_exe" hold-clipboard 5000
wait_log holder '^held' || fail "the holder could not open the clipboard"
open_popup
probe keys 2
run_probe wait-no-window "$POPUP_CLASS" "$LIMIT_MS" || fail "the popup stayed after the digit"
expect_exit holder 0 "of the holder"
log_has holder '^released' || fail "the holder did not let go"

# No click: the program itself must give the user's window back.
run_probe wait-foreground Notepad "$LIMIT_MS" || fail "notepad did not come back to the front after the hold: $out"

# Anchored by what follows: had the failed paste gone on, notepad would hold
# more than the next copy, or the next copy would have been taken for our echo.
probe set-text "hex:$(hex "$next")"
open_popup
probe keys 1
run_probe wait-notepad-text "hex:$(hex "$next")" "$LIMIT_MS" || fail "after the hold: $out"
probe get-text
[ "$out" = "$next" ] || fail "the clipboard after the paste: [$out]"
note "passed"
