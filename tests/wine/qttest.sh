#!/usr/bin/env bash
# Runs a QtTest executable (the --program) under Wine on the kept desktop,
# with no instance of clipvane.exe running.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

expect_clean_desktop
status=0
export WINEQT_FORCE_STDERR_LOGGING=1  # WORKAROUND: QtTest output is lost under Wine otherwise
timeout -k 5 240 wine "$clipvane_exe" >"$work/qttest.out" 2>&1 </dev/null || status=$?
grep -v -E 'SetProcessDpiAwarenessContext|EnableNonClientDpiScaling|fromWinHICON' "$work/qttest.out"
exit "$status"
