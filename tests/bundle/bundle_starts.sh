#!/usr/bin/env bash
# The portable bundle on its own: unzipped into a fresh Wine prefix and started
# with no other search paths, it reaches its tray icon; quitting is not needed,
# the test ends it.
#   bundle_starts.sh KOVA-Clipvane.zip clipvane_probe.exe
set -euo pipefail
# A step that fails names itself: otherwise set -e ends the run unexplained.
set -E
trap 'echo "== failed with status $?: $BASH_COMMAND (${BASH_SOURCE[0]}:$LINENO)"' ERR
root=$(cd "$(dirname "$0")/../.." && pwd)
zip=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")

. "$root/tests/wine/lib.sh"
wine_test_init --fresh-prefix --probe "$2"
unzip -q "$zip" -d "$WINEPREFIX/drive_c"
clipvane_exe=$WINEPREFIX/drive_c/KOVA-Clipvane/clipvane.exe
# Nothing but the bundle's own folder may supply a DLL or plugin.
export WINEPATH='C:\nowhere'
expect_clean_desktop
start_clipvane
note "the bundle started to its tray icon"
