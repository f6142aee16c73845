#!/usr/bin/env bash
# Fifty second starts while the first runs: each ends at once with status 0,
# and the first keeps its hotkey, its one tray icon and its history.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

start_with_notepad
probe set-text "kept through it all"
settle_capture
for ((i = 1; i <= 50; i++)); do
  expect_second_start_ends "$i"
done
running clipvane || fail "the first instance ended"
status=0
run_probe try-hotkey || status=$?
[ "$status" -eq 1 ] || fail "Ctrl+Shift+V is not the first instance's: $out"
probe tray-icons
[ "$out" = 1 ] || fail "tray icons: $out"
paste_digit 1 "kept through it all"
note "passed"
