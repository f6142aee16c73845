#!/usr/bin/env bash
# Ctrl+Shift+V: taken while the program runs; when another program holds it,
# start-up ends with the critical message box and status 1, and no tray icon.
. "$(dirname "$0")/lib.sh"

expect_clean_desktop
start_clipvane
run_probe try-hotkey
[ $? -eq 1 ] || fail "try-hotkey while clipvane.exe runs: $probe_out"
[ "$probe_out" = "taken, error 1409" ] || fail "try-hotkey: $probe_out"
kill -9 "$clipvane_pid"
wait_exit "$clipvane_pid"
run_probe wait-hotkey-free "$LIMIT_MS" || fail "the killed instance kept the hotkey"

start holder "$probe_exe" hold-hotkey 240000
holder=$started
for ((i = 0; i < LIMIT_MS / 100; i++)); do
  grep -q held "$work/holder.log" 2>/dev/null && break
  running "$holder" || break
  sleep 0.1
done
grep -q '^held' "$work/holder.log" || fail "the holder could not take the hotkey: $(cat "$work/holder.log")"

rm -f "$(pins_file)"
start clipvane "$clipvane_exe"
clipvane_pid=$started
run_probe messagebox-text "$BOX_CLASS" "$LIMIT_MS" || fail "no message box: $probe_out"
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
[ "$probe_out" = "$expected" ] || fail "message box:
$probe_out"
probe tray-icons
[ "$probe_out" = 0 ] || fail "a tray icon while the box is shown"
running "$clipvane_pid" || fail "clipvane.exe ended before the box was closed"

probe messagebox-ok "$TITLE" "$LIMIT_MS"
wait_exit "$clipvane_pid"
[ "$exit_status" -eq 1 ] || fail "exit status after the box: $exit_status"
probe tray-icons
[ "$probe_out" = 0 ] || fail "a tray icon after the failed start"
run_probe wait-no-mutex "$MUTEX" "$LIMIT_MS" || fail "the failed start left its mutex"
note "passed"
