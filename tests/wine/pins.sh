#!/usr/bin/env bash
# Pins outlive the program: the pin button writes the pins file at once (UTF-8,
# CR LF), quit writes it again, and the next start loads it, pinned texts first.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

pinned="pin me: 日本 \"quoted\""
recent="a recent text"

expect_clean_desktop
start_clipvane
start_notepad
pins=$(pins_file)
# The file as the program writes it for one pin.
expected=$(hex "$(printf '[\r\n  "pin me: 日本 \\"quoted\\""\r\n]')")

probe set-text "hex:$(hex "$pinned")"
open_popup
click_pin 1
wait_for file_is "$pins" "$expected" || fail "pins file after pinning: $(od -c "$pins" 2>&1)"
# The click moved the focus to the button: the popup hides by itself.
run_probe wait-no-window "$POPUP_CLASS" "$LIMIT_MS" || fail "the popup stayed after the pin click"
focus_notepad

probe set-text "hex:$(hex "$recent")"
paste_digit 1 "$pinned"
paste_digit 2 "$recent"

menu_keys Up Return
expect_exit clipvane 0 "after quit"
file_is "$pins" "$expected" || fail "pins file after quit: $(od -c "$pins" 2>&1)"

# A new start: the pin is back, and it is all the history holds.
start_clipvane --keep-pins
focus_notepad
probe notepad-clear
open_popup
probe keys 2 1
run_probe wait-notepad-text "hex:$(hex "$pinned")" "$LIMIT_MS" || fail "after the restart: $out"
note "passed"
