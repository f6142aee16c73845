#!/usr/bin/env bash
# Makes the pictures in docs/ from the real program: builds the Windows
# configuration, runs the screenshots test and the one at 200 % under Wine and
# copies what they made.
#   CLIPVANE_BUILD_DIR   a configured Windows build (default: the "windows" preset's)
#   CLIPVANE_WINE_PREFIX the Wine prefix (default: the build folder's wine-prefix, as test.sh)
#   CLIPVANE_DISPLAY_FROM the first X display number to try (default: the first free one)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh

if [ -n "${CLIPVANE_BUILD_DIR:-}" ]; then
  build=$CLIPVANE_BUILD_DIR
  cmake --build "$build"
else
  build=$root/build/windows
  cmake --preset windows >/dev/null
  cmake --build --preset windows
fi

. scripts/wine-env.sh
trap wine_env_stop EXIT
wine_env_start "${CLIPVANE_WINE_PREFIX:-$build/wine-prefix}"
rm -rf "$build/tests/wine/out/screenshots" "$build/tests/wine/out/scaled_200"
ctest --test-dir "$build" -R '^wine_(screenshots|scaled_200)$' --output-on-failure

mkdir -p docs
for picture in popup-en popup-ja tray-menu; do
  cp "$build/tests/wine/out/screenshots/$picture.png" "docs/$picture.png"
done
cp "$build/tests/wine/out/scaled_200/popup-200.png" docs/popup-200.png
echo "docs/popup-en.png docs/popup-ja.png docs/tray-menu.png docs/popup-200.png"
