#!/usr/bin/env bash
# One instance per session: a second start ends at once with status 0 and
# shows nothing; the mutex dies with its holder, also on kill -9.
. "$(dirname "$0")/lib.sh"

expect_clean_desktop
start_clipvane
first=$clipvane_pid

start second "$clipvane_exe"
second=$started
wait_exit "$second"
[ "$exit_status" -eq 0 ] || fail "the second start ended with status $exit_status"
running "$first" || fail "the first instance ended when the second started"
probe tray-icons
[ "$probe_out" = 1 ] || fail "tray icons after the second start: $probe_out"
probe mutex-exists "$MUTEX"
run_probe try-hotkey && fail "Ctrl+Shift+V is free while the first instance runs"

kill -9 "$first"
wait_exit "$first"
run_probe wait-no-mutex "$MUTEX" "$LIMIT_MS" || fail "the mutex outlived the killed instance"
run_probe wait-tray-icons 0 "$LIMIT_MS" || fail "the killed instance's icon stayed: $probe_out"

start_clipvane
probe tray-icons
[ "$probe_out" = 1 ] || fail "tray icons after the new start: $probe_out"
note "passed"
