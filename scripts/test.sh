#!/usr/bin/env bash
# Builds both configurations from scratch and runs every test: the native ones
# against the Win32 stand-in, then the Windows ones under Wine.
#   CLIPVANE_DISPLAY_FROM  the first X display number to try for Wine (default
#                          87; a taken one is passed over), for machines where
#                          others run Wine too
set -euo pipefail
# A step that fails names itself: otherwise set -e ends the run unexplained.
set -E
trap 'echo "== failed with status $?: $BASH_COMMAND (${BASH_SOURCE[0]}:$LINENO)"' ERR
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh

echo "== native build"
cmake --preset linux >/dev/null
cmake --build --preset linux
ctest --preset linux

echo "== Windows build"
cmake --preset windows >/dev/null
cmake --build --preset windows
# The setup exes that the installer test installs, upgrades and uninstalls.
cmake --build --preset windows --target installer_test_setups

echo "== Windows tests under Wine"
. scripts/wine-env.sh
trap wine_env_stop EXIT
wine_env_start "$root/build/wine-prefix" "${CLIPVANE_DISPLAY_FROM:-87}"
ctest --preset windows

echo "== the portable bundle, alone in a fresh prefix"
wine_env_stop
bash scripts/bundle.sh
bash tests/bundle/bundle_starts.sh dist/KOVA-Clipvane.zip build/windows/tests/wine/clipvane_probe.exe
