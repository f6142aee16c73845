#!/usr/bin/env bash
# Builds the per-user installer dist/KOVA-Clipvane-Setup-<version>.exe with NSIS:
# clipvane.exe and the files packaging/files.txt lists (the portable bundle's),
# the installer and its uninstaller signed when a certificate is given (sign.sh);
# beside it, its winget manifests (winget/manifests/..., see manifests.py).
#   CLIPVANE_BUILD_DIR         package this configured Windows build
#   CLIPVANE_VERSION_OVERRIDE  the same sources under another version (upgrade tests)
#   CLIPVANE_DIST_DIR          where the installer goes (default dist/)
#   CLIPVANE_INSTALLER_WORK    its working folder (default <build>/installer): the
#                              staged files, and a copy of the signed uninstaller
set -euo pipefail
. "$(dirname "$0")/package-lib.sh"
package_build

work=${CLIPVANE_INSTALLER_WORK:-$build_dir/installer}
stage "$work/files"
# NSIS stores the time of every file it packs, its welcome picture's too: a
# copy of the commit's time, not the checkout's.
mkdir -p "$work/pictures"
cp "$package_root/packaging/installer-side.bmp" "$package_root/packaging/clipvane.ico" "$work/pictures/"
set_package_times "$work/pictures"

# The File lines for the installer and each shipped file and folder as a macro
# of installer.nsi's (checked by the setup before it writes and by the
# uninstaller before it removes, then removed), both from the one list of
# shipped files.
files_nsh=$work/files.nsh
unfiles_nsh=$work/unfiles.nsh
: >"$files_nsh"
: >"$unfiles_nsh"
folders=()
while IFS=$'\t' read -r _ path; do
  folder=$(dirname "$path")
  windows_path=${path//\//\\}
  if [ "$folder" = . ]; then
    echo "SetOutPath \"\$INSTDIR\"" >>"$files_nsh"
  else
    echo "SetOutPath \"\$INSTDIR\\${folder//\//\\}\"" >>"$files_nsh"
    [[ " ${folders[*]-} " == *" $folder "* ]] || folders+=("$folder")
  fi
  echo "File \"$work/files/$path\"" >>"$files_nsh"
  echo "!insertmacro SHIPPED_FILE \"\$INSTDIR\\$windows_path\"" >>"$unfiles_nsh"
done <<<"$(shipped_files)"
for folder in "${folders[@]}"; do
  echo "!insertmacro SHIPPED_FOLDER \"\$INSTDIR\\${folder//\//\\}\"" >>"$unfiles_nsh"
done

# The uninstaller's own version information, from the build's values.
uninstaller_rc=$work/uninstaller-version.rc
uninstaller_res=$work/uninstaller-version.res
sed -e "s/@CLIPVANE_VERSION_COMMAS@/$(build_value CLIPVANE_VERSION4 | tr . ,)/" \
    -e "s/@CLIPVANE_VERSION@/$version/" \
    -e "s/@CLIPVANE_PRODUCT@/$(build_value CLIPVANE_PRODUCT)/" \
    -e "s/@CLIPVANE_COMPANY@/$(build_value CLIPVANE_COMPANY)/" \
    -e "s/@CLIPVANE_COPYRIGHT@/$(build_value CLIPVANE_COPYRIGHT)/" \
    "$package_root/packaging/uninstaller-version.rc.in" >"$uninstaller_rc"
x86_64-w64-mingw32-windres -c 65001 -O res -i "$uninstaller_rc" -o "$uninstaller_res"

mkdir -p "$dist_dir"
setup=$dist_dir/KOVA-Clipvane-Setup-$version.exe
uninstaller_copy=$work/Uninstall.exe
rm -f "$setup" "$uninstaller_copy"
makensis -V2 -INPUTCHARSET UTF8 \
  "-DVERSION_NSH=$version_nsh" \
  "-DFILES_NSH=$files_nsh" \
  "-DUNFILES_NSH=$unfiles_nsh" \
  "-DICON=$work/pictures/clipvane.ico" \
  "-DSIDE_BITMAP=$work/pictures/installer-side.bmp" \
  "-DOUT_FILE=$setup" \
  "-DSIGN=bash \"$package_root/scripts/sign.sh\" -i $maker_url" \
  "-DUNINSTALLER_COPY=$uninstaller_copy" \
  "-DNOTICES=$work/files/THIRD-PARTY-NOTICES.txt" \
  "-DUNINSTALLER_VERSION=$uninstaller_res" \
  "-DSET_VERSION=perl \"$package_root/scripts/pe-version.pl\"" \
  "$package_root/packaging/installer.nsi"
# After signing: the hash is of the bytes users download.
write_manifests winget "$setup"
echo "$setup: $(du -h "$setup" | cut -f1) ($(stat -c %s "$setup") bytes), version $version"
signing_summary
