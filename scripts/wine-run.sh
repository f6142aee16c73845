#!/usr/bin/env bash
# Runs one Windows program under Wine for ctest (the Windows preset's emulator),
# with the variables of scripts/wine-env.sh: as they are inside an environment
# wine_env_start made (scripts/test.sh's, or one started by hand); otherwise
# for WINEPREFIX (default ~/.wine-clipvane), which is used as it is found.
# WORKAROUND: Wine's services inherit the output of the process that starts
# them and keep it open, so the program writes to a file that is copied out
# once it ends; a pipe would never close.
. "$(dirname "$0")/wine-env.sh"
if ! wine_env_ready; then
  wine_env_export "${WINEPREFIX:-$HOME/.wine-clipvane}"
  # A prefix wine_env_start never made has no fontconfig of ours: the host's serves.
  [ -f "$FONTCONFIG_FILE" ] || unset FONTCONFIG_FILE
fi
out=$(mktemp)
timeout -k 5 "${CLIPVANE_WINE_TIMEOUT:-110}" wine "$@" >"$out" 2>&1 </dev/null
status=$?
# WORKAROUND: Wine's and Qt's start-up chatter under Wine is not the program's output.
grep -v -E 'SetProcessDpiAwarenessContext|EnableNonClientDpiScaling|fromWinHICON' "$out"
rm -f "$out"
exit $status
