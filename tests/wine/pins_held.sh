#!/usr/bin/env bash
# A pins.json that another program holds open with no sharing, as backup and
# sync tools do. Held at start-up for 5 s and more: the program starts without
# its pins, a pin toggled during the hold cannot be saved, and once the holder
# lets go the file's pins are loaded, the toggle applied to them and saved, and
# the quit keeps them. Held at quit: after its short retry the program says so
# in a box, and Retry, once the holder has let go, saves the pin and ends.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

pins=$(pins_file)
during="pinned during the hold"
at_quit="pinned before the quit"
three=$(hex "$(printf '[\r\n  "held one",\r\n  "held two",\r\n  "%s"\r\n]' "$during")")
four=$(hex "$(printf '[\r\n  "held one",\r\n  "held two",\r\n  "%s",\r\n  "%s"\r\n]' "$during" "$at_quit")")

expect_clean_desktop
write_pins "held one" "held two"
original=$(file_hex "$pins")

note "pins.json held for 5 s from the program's start, and until the toggle is made"
start holder "$probe_exe" hold-file "$(windows_path "$pins")" 5000 "$MUTEX" "$(windows_path "$work/release")"
wait_log holder '^held' || fail "the holder could not open pins.json: $(cat "$work/holder.log")"
start_clipvane --keep-pins
start_notepad
xdotool mousemove 200 200
probe set-text "hex:$(hex "$during")"
open_popup
# No pins could be read: the text is the first row.
click_pin 1
run_probe wait-no-window "$POPUP_CLASS" "$LIMIT_MS" || fail "the popup stayed after the pin click"
log_has holder '^released' && fail "the holder let go before the toggle: the test shows nothing"
file_is "$pins" "$original" || fail "pins.json changed while it was held: $(od -c "$pins" 2>&1)"
touch "$work/release"
wait_log holder '^released$' || fail "the holder: $(cat "$work/holder.log")"
wait_for file_is "$pins" "$three" || fail "pins.json once let go: $(od -c "$pins" 2>&1)"
focus_notepad
paste_digit 1 "held one"
paste_digit 3 "$during"

note "pins.json held while the program quits"
rm -f "$work/release"
: >"$work/holder.log"
start holder "$probe_exe" hold-file "$(windows_path "$pins")" 0 "$MUTEX" "$(windows_path "$work/release")"
wait_log holder '^held' || fail "the holder could not open pins.json: $(cat "$work/holder.log")"
probe set-text "hex:$(hex "$at_quit")"
open_popup
click_pin 4
run_probe wait-no-window "$POPUP_CLASS" "$LIMIT_MS" || fail "the popup stayed after the pin click"
menu_keys Up Return
run_probe messagebox-text "$BOX_CLASS" "$LIMIT_MS" || fail "no box after the quit: $out"
note "the box: $out"
[[ $out == *"title: $TITLE"* ]] || fail "the box's title: $out"
[[ $out == *"could not be saved"* && $out == *"in use by another program"* ]] || fail "the box's text: $out"
running clipvane || fail "the program ended with its pin unsaved"
file_is "$pins" "$three" || fail "pins.json changed while it was held: $(od -c "$pins" 2>&1)"
touch "$work/release"
wait_log holder '^released$' || fail "the holder: $(cat "$work/holder.log")"
# Return is the box's default button: Retry.
probe messagebox-ok "$TITLE" "$LIMIT_MS"
expect_exit clipvane 0 "after Retry"
run_probe wait-tray-icons 0 "$LIMIT_MS" || fail "the icon stayed after quit: $out"
file_is "$pins" "$four" || fail "pins.json after Retry: $(od -c "$pins" 2>&1)"
[ "$(ls -A "$(dirname "$pins")")" = pins.json ] || fail "beside pins.json: $(ls -A "$(dirname "$pins")" | tr '\n' ' ')"
note "passed"
