#!/usr/bin/env bash
# One instance per session: a second start ends at once with status 0 and
# shows nothing; the mutex dies with its holder, also on kill -9.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

expect_clean_desktop
start_clipvane

expect_second_start_ends "after the first"
running clipvane || fail "the first instance ended when the second started"
probe tray-icons
[ "$out" = 1 ] || fail "tray icons after the second start: $out"
probe mutex-exists "$MUTEX"
run_probe try-hotkey && fail "Ctrl+Shift+V is free while the first instance runs"

stop clipvane
run_probe wait-no-mutex "$MUTEX" "$LIMIT_MS" || fail "the mutex outlived the killed instance"
run_probe wait-tray-icons 0 "$LIMIT_MS" || fail "the killed instance's icon stayed: $out"

start_clipvane
probe tray-icons
[ "$out" = 1 ] || fail "tray icons after the new start: $out"
note "passed"
