#!/usr/bin/env bash
# Sets everything up, builds the Windows program and starts it under Wine in a
# 1024x768 virtual desktop, with Wine's notepad beside it to paste into.
# On a machine with an X display the desktop opens there; otherwise it runs in
# a private Xvfb on the first free display (from CLIPVANE_DISPLAY_FROM on, when
# it is set), and `import -display :N -window root shot.png` shows it.
# Quit from the tray menu, or press Ctrl+C here: both end every Wine process started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/build-windows.sh

. scripts/wine-env.sh
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  export CLIPVANE_KEEP_DISPLAY=1
else
  unset CLIPVANE_KEEP_DISPLAY
fi
trap wine_env_stop EXIT
trap 'exit 130' INT TERM
wine_env_start "$root/build/run-prefix"
[ -n "${CLIPVANE_KEEP_DISPLAY:-}" ] \
  || echo "No X display here: look with  import -display $DISPLAY -window root shot.png"

log=$root/build/run.log
wine notepad >/dev/null 2>&1 &
wine "$root/build/windows/clipvane.exe" >"$log" 2>&1 &
app=$!
echo "KOVA Clipvane is running (tray icon at the bottom right of the Wine desktop)."
echo "Copy some text in notepad, press Ctrl+Shift+V, then a digit. Ctrl+C here ends it."
status=0
wait "$app" || status=$?
echo "KOVA Clipvane ended with status $status."
exit "$status"
