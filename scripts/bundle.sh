#!/usr/bin/env bash
# Makes the portable Windows bundle: dist/KOVA-Clipvane/ and dist/KOVA-Clipvane.zip
# with clipvane.exe, the Qt DLLs and plugins it loads, and the MinGW runtime.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/build-windows.sh

qt=${QT6_MINGW_PREFIX:-/opt/qt6-mingw}
gcc_dll_dir=$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix | sort -V | tail -n 1)
out=$root/dist/KOVA-Clipvane
rm -rf "$out" "$root/dist/KOVA-Clipvane.zip"
mkdir -p "$out/platforms" "$out/styles"
cp build/windows/clipvane.exe "$out/"
cp "$qt"/bin/Qt6Core.dll "$qt"/bin/Qt6Gui.dll "$qt"/bin/Qt6Widgets.dll "$out/"
cp "$qt"/plugins/platforms/qwindows.dll "$out/platforms/"
cp "$qt"/plugins/styles/qwindowsvistastyle.dll "$out/styles/"
cp "$gcc_dll_dir"/libstdc++-6.dll "$gcc_dll_dir"/libgcc_s_seh-1.dll "$out/"
cp /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$out/"
# The MinGW runtime ships with symbols; a user needs none of them.
find "$out" -name '*.exe' -o -name '*.dll' | xargs x86_64-w64-mingw32-strip --strip-unneeded
sed 's/$/\r/' packaging/README-WINDOWS.txt > "$out/README-WINDOWS.txt"
(cd "$root/dist" && zip -q -r -9 KOVA-Clipvane.zip KOVA-Clipvane)
echo "$out: $(du -sh "$out" | cut -f1); $root/dist/KOVA-Clipvane.zip: $(du -h "$root/dist/KOVA-Clipvane.zip" | cut -f1)"
