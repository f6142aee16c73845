#!/usr/bin/env bash
# Copy in one program, paste into another: texts set on the clipboard by the
# probe are pasted into notepad through Ctrl+Shift+V and a digit, and a paste
# leaves the history in its order. The tray's clear entry empties it.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

older="héllo 日本"
newer="second ✓ text"
third="after clearing"

start_with_notepad

probe set-text "hex:$(hex "$older")"
paste_digit 1 "$older"
probe get-text
[ "$out" = "$older" ] || fail "the pasted text is not left on the clipboard: $out"

probe set-text "hex:$(hex "$newer")"
paste_digit 2 "$older"
paste_digit 1 "$newer"
paste_digit 2 "$older"
probe get-text
[ "$out" = "$older" ] || fail "clipboard after pasting the older text: $out"

# Clear from the tray menu: afterwards only the next copy is in the history, so
# 2 does nothing and 1 pastes it.
menu_keys Down Down Return
focus_notepad
probe notepad-clear
probe set-text "hex:$(hex "$third")"
open_popup
probe keys 2 1
run_probe wait-notepad-text "hex:$(hex "$third")" "$LIMIT_MS" || fail "after clearing: $out"
note "passed"
