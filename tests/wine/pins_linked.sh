#!/usr/bin/env bash
# Links beside the pins. A pins.json that is a symbolic link, as a user makes
# who keeps the pins in a synced folder, is written through: a pin toggled goes
# to the file the link leads to, and the link stays a link. The start-up
# clean-up never follows a link named like the program's own stale temporary
# file: the file it leads to, outside the folder and hours old, stays.
# What Wine cannot show: a Unix link is no reparse point under Wine (its
# attributes are a plain file's, and its age is its target's), so here the
# program tells it only by where it leads (GetFinalPathNameByHandleW); its test
# of the reparse attribute is shown natively (tests/tst_pins_file.cpp), and an
# NTFS link or junction is untried.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

pins=$(pins_file)
data_dir=$(dirname "$pins")
synced=$work/synced
target="$synced/my pins.json"
new_pin="pinned through the link"
expected=$(hex "$(printf '[\r\n  "synced one",\r\n  "%s"\r\n]' "$new_pin")")
stray="$data_dir/pins.json.clipvane-999997-1.tmp"
outside=$work/someone-else.txt

expect_clean_desktop
mkdir -p "$data_dir" "$synced"
rm -f "$data_dir"/pins.json*
at_exit rm -f "$pins" "$stray"
printf '["synced one"]' >"$target"
ln -s "$target" "$pins"
note "a link named like a stale temporary file, to a file outside the folder"
printf 'keep me' >"$outside"
touch -d '3 hours ago' "$outside"
ln -s "$outside" "$stray"

start_clipvane --keep-pins
[ "$(cat "$outside" 2>/dev/null)" = "keep me" ] || fail "start-up removed the file outside that a link led to"
[ -L "$stray" ] || fail "start-up removed the link named like a temporary file"

note "a pin toggled, with pins.json a link to the synced folder"
probe set-text "hex:$(hex "$new_pin")"
xdotool mousemove 200 200
open_popup
click_pin 2
wait_for file_is "$target" "$expected" || fail "the link's target after the toggle: $(od -c "$target" 2>&1)"
[ -L "$pins" ] && [ "$(readlink "$pins")" = "$target" ] || fail "pins.json is no longer the link: $(ls -l "$pins")"
run_probe wait-no-window "$POPUP_CLASS" "$LIMIT_MS" || fail "the popup stayed after the pin click"
quit_from_menu
file_is "$target" "$expected" || fail "the link's target after quit: $(od -c "$target" 2>&1)"
[ -L "$pins" ] && [ "$(readlink "$pins")" = "$target" ] || fail "pins.json is no longer the link after quit: $(ls -l "$pins")"
[ "$(ls -A "$synced")" = "my pins.json" ] || fail "beside the target: $(ls -A "$synced" | tr '\n' ' ')"
[ "$(ls -A "$data_dir" | tr '\n' ' ')" = "pins.json pins.json.clipvane-999997-1.tmp " ] \
  || fail "beside pins.json: $(ls -A "$data_dir" | tr '\n' ' ')"

note "the link's target no longer reads at start-up: set aside beside it, the link kept"
printf '[ "oops", ' >"$target"
start_clipvane --keep-pins
aside=("$synced"/"my pins.json.unreadable-"*)
[ ${#aside[@]} -eq 1 ] && [ -f "${aside[0]}" ] || fail "no single file set aside beside the target: $(ls -A "$synced")"
[ "$(cat "${aside[0]}")" = '[ "oops", ' ] || fail "the set-aside file: $(od -c "${aside[0]}")"
[ -L "$pins" ] || fail "pins.json is no longer the link after start-up: $(ls -l "$pins")"
probe set-text "hex:$(hex "$new_pin")"
xdotool mousemove 200 200
open_popup
click_pin 1
again=$(hex "$(printf '[\r\n  "%s"\r\n]' "$new_pin")")
wait_for file_is "$target" "$again" || fail "the link's target after the toggle: $(od -c "$target" 2>&1)"
[ -L "$pins" ] && [ "$(readlink "$pins")" = "$target" ] || fail "pins.json is no longer the link: $(ls -l "$pins")"
run_probe wait-no-window "$POPUP_CLASS" "$LIMIT_MS" || fail "the popup stayed after the pin click"
quit_from_menu
file_is "$target" "$again" || fail "the link's target after quit: $(od -c "$target" 2>&1)"
[ -L "$pins" ] || fail "pins.json is no longer the link after quit: $(ls -l "$pins")"
note "passed"
