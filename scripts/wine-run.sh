#!/usr/bin/env bash
# Runs one Windows program under Wine for ctest.
# WORKAROUND: Wine's services inherit the output of the process that starts
# them and keep it open, so the program writes to a file that is copied out
# once it ends; a pipe would never close.
qt_prefix=${QT6_MINGW_PREFIX:-/opt/qt6-mingw}
gcc_dll_dir=$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix 2>/dev/null | sort -V | tail -n 1)
export WINEPREFIX=${WINEPREFIX:-$HOME/.wine-clipvane}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml=;winemenubuilder.exe=d"}
export WINEPATH=${WINEPATH:-"$qt_prefix/bin;$gcc_dll_dir;/usr/x86_64-w64-mingw32/lib"}
export WINEQT_FORCE_STDERR_LOGGING=1
out=$(mktemp)
timeout -k 5 "${CLIPVANE_WINE_TIMEOUT:-110}" wine "$@" >"$out" 2>&1 </dev/null
status=$?
# WORKAROUND: Wine's and Qt's start-up chatter under Wine is not the program's output.
grep -v -E 'SetProcessDpiAwarenessContext|EnableNonClientDpiScaling|fromWinHICON' "$out"
rm -f "$out"
exit $status
