#!/usr/bin/env bash
# A text with a lone surrogate (as a program that cut a UTF-16 string in half
# copies it) pinned, then a normal text pinned after it: both are saved, the
# lone one as a \u escape, and both are back, whole, after a restart.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

lone="u16:00680061006c00660020d83d"  # "half " and a lone high surrogate
normal="a normal pin"
pins=$(pins_file)
expected=$(hex "$(printf '[\r\n  "half \\ud83d",\r\n  "%s"\r\n]' "$normal")")

expect_clean_desktop
start_clipvane
start_notepad
probe set-text "$lone"
settle_capture
probe set-text "$normal"
settle_capture

note "pin the lone one, then the normal one"
focus_notepad
open_popup
click_pin 2  # the older text, the lone one
run_probe wait-no-window "$POPUP_CLASS" "$LIMIT_MS" || fail "the popup stayed after the pin click"
focus_notepad
open_popup
click_pin 2  # now the normal one, below the pin
wait_for file_is "$pins" "$expected" || fail "pins.json: $(od -c "$pins" 2>&1)"
run_probe wait-no-window "$POPUP_CLASS" "$LIMIT_MS" || fail "the popup stayed after the pin click"

note "quit, start again"
quit_from_menu
file_is "$pins" "$expected" || fail "pins.json after quit: $(od -c "$pins" 2>&1)"
start_clipvane --keep-pins
focus_notepad
probe notepad-clear
open_popup
probe keys 1
run_probe wait-notepad-text "$lone" "$LIMIT_MS" || fail "the lone pin after the restart: $out"
paste_digit 2 "$normal"
note "passed"
