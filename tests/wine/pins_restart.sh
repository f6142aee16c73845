#!/usr/bin/env bash
# A pin as a user makes one: texts typed and copied in notepad, the "＋" of a
# row clicked in the popup; after quitting from the tray menu and starting
# again the pin is back, numbered first, and pins.json holds exactly it. A
# pins.json that cannot be read is set aside unchanged, never overwritten.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

older="Meeting notes: room 4B, 10:30"
newer="call Anna back"
pins=$(pins_file)
data_dir=$(dirname "$pins")
expected=$(hex "$(printf '[\r\n  "%s"\r\n]' "$older")")

clipboard_is() { run_probe get-text && [ "$out" = "$1" ]; }

# copy_in_notepad TEXT: typed into an empty notepad, selected and copied there.
copy_in_notepad() {
  focus_notepad
  probe notepad-clear
  xdotool type --delay 30 "$1"
  run_probe wait-notepad-text "hex:$(hex "$1")" "$LIMIT_MS" || fail "typing into notepad: $out"
  probe keys ctrl+a ctrl+c
  wait_for clipboard_is "$1" || fail "notepad's copy did not reach the clipboard: [$out]"
  settle_capture
}

expect_clean_desktop
rm -f "$data_dir"/pins.json.unreadable-*
start_clipvane
start_notepad

copy_in_notepad "$older"
copy_in_notepad "$newer"

note "pin the older text with its + button"
focus_notepad
open_popup
click_pin 2
wait_for file_is "$pins" "$expected" || fail "pins.json after the click: $(od -c "$pins" 2>&1)"
# The click gave the focus to the button, away from the popup: it hides itself.
run_probe wait-no-window "$POPUP_CLASS" "$LIMIT_MS" || fail "the popup stayed after the pin click"
focus_notepad
paste_digit 1 "$older"
paste_digit 2 "$newer"

note "quit from the tray menu, start again"
quit_from_menu
file_is "$pins" "$expected" || fail "pins.json after quit: $(od -c "$pins" 2>&1)"
start_clipvane --keep-pins $EN_ENV
focus_notepad
probe notepad-clear
open_popup
# 2 has no text (the history starts empty); 1 is the pin.
probe keys 2 1
run_probe wait-notepad-text "hex:$(hex "$older")" "$LIMIT_MS" || fail "the pin after the restart: $out"
quit_from_menu
file_is "$pins" "$expected" || fail "pins.json after the second quit: $(od -c "$pins" 2>&1)"

note "an unreadable pins.json is set aside"
printf '[ "oops", ' >"$pins"
broken=$(file_hex "$pins")
start_clipvane --keep-pins $EN_ENV
aside=("$data_dir"/pins.json.unreadable-*)
[ ${#aside[@]} -eq 1 ] && [ -f "${aside[0]}" ] || fail "no single file set aside: $(ls -A "$data_dir")"
[[ $(basename "${aside[0]}") =~ ^pins\.json\.unreadable-[0-9]{8}-[0-9]{6}$ ]] || fail "set aside as $(basename "${aside[0]}")"
file_is "${aside[0]}" "$broken" || fail "the set-aside file changed: $(od -c "${aside[0]}")"
[ -e "$pins" ] && fail "pins.json is still there after start-up: $(od -c "$pins")"
# No pin came from the broken file: a new copy is number 1.
copy_in_notepad "$newer"
paste_digit 1 "$newer"
quit_from_menu
cmp -s "$pins" <(printf '[]') || fail "pins.json after quitting with no pins: $(od -c "$pins" 2>&1)"
file_is "${aside[0]}" "$broken" || fail "the set-aside file changed after quit"
rm -f "${aside[@]}"
note "passed"
