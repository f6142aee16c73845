#!/usr/bin/env bash
# Ctrl+Shift+V: taken while the program runs; when another program holds it,
# start-up ends with the critical message box and status 1, and no tray icon.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

expect_clean_desktop
start_clipvane
status=0
run_probe try-hotkey || status=$?
[ "$status" -eq 1 ] || fail "try-hotkey while clipvane.exe runs: $out"
[ "$out" = "taken, error 1409" ] || fail "try-hotkey: $out"
stop clipvane
run_probe wait-hotkey-free "$LIMIT_MS" || fail "the killed instance kept the hotkey"

hold_hotkey
rm -f "$(pins_file)"
start clipvane "$clipvane_exe"
run_probe messagebox-text "$BOX_CLASS" "$LIMIT_MS" || fail "no message box: $out"
# The box's own copy (Ctrl+C) of title, text and buttons.
expected="title: $TITLE
copied:
---------------------------
$TITLE
---------------------------
Could not register Ctrl+Shift+V.
Another application may already be using this shortcut.
---------------------------
OK   
---------------------------"
[ "$out" = "$expected" ] || fail "message box:
$out"
probe tray-icons
[ "$out" = 0 ] || fail "a tray icon while the box is shown"
running clipvane || fail "clipvane.exe ended before the box was closed"

probe messagebox-ok "$TITLE" "$LIMIT_MS"
expect_exit clipvane 1 "after the box"
probe tray-icons
[ "$out" = 0 ] || fail "a tray icon after the failed start"
run_probe wait-no-mutex "$MUTEX" "$LIMIT_MS" || fail "the failed start left its mutex"
note "passed"
