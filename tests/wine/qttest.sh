#!/usr/bin/env bash
# Runs a QtTest executable of this folder under Wine on a desktop kept alive
# for it, with no instance of the program running: qttest.sh TEST_EXE PROBE_EXE.
. "$(dirname "$0")/lib.sh"

expect_clean_desktop
status=0
export WINEQT_FORCE_STDERR_LOGGING=1  # QtTest output is lost otherwise
timeout -k 5 240 wine "$clipvane_exe" >"$work/qttest.out" 2>&1 </dev/null || status=$?
grep -v -E 'SetProcessDpiAwarenessContext|EnableNonClientDpiScaling|fromWinHICON' "$work/qttest.out"
exit "$status"
