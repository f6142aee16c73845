#!/usr/bin/env bash
# A pins.json replaced while the program runs (a backup restored, a sync tool's
# newer copy) is what the program goes on from: a pin toggled afterwards is
# added to the replacement's pins, the popup's next opening shows them, and the
# quit keeps them. The old list of the run is not written back.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

pins=$(pins_file)
new_pin="pinned after the restore"
# The program's own layout of the replacement's pins and the new one.
expected=$(hex "$(printf '[\r\n  "restored one",\r\n  "restored two",\r\n  "%s"\r\n]' "$new_pin")")

expect_clean_desktop
write_pins "old one" "old two"
start_clipvane --keep-pins
start_notepad
xdotool mousemove 200 200

note "pins.json replaced by a restored backup, in another program's layout"
printf '["restored one", "restored two"]' >"$pins.restoring"
mv -f "$pins.restoring" "$pins"

note "a pin toggled after the replacement"
probe set-text "hex:$(hex "$new_pin")"
open_popup
# Two pinned rows, then the new text.
click_pin 3
wait_for file_is "$pins" "$expected" || fail "pins.json after the toggle: $(od -c "$pins" 2>&1)"
run_probe wait-no-window "$POPUP_CLASS" "$LIMIT_MS" || fail "the popup stayed after the pin click"

focus_notepad
paste_digit 1 "restored one"
paste_digit 3 "$new_pin"

quit_from_menu
file_is "$pins" "$expected" || fail "pins.json after quit: $(od -c "$pins" 2>&1)"
[ "$(ls -A "$(dirname "$pins")")" = pins.json ] || fail "beside pins.json: $(ls -A "$(dirname "$pins")" | tr '\n' ' ')"
note "passed"
