#!/usr/bin/env bash
# Makes the portable Windows bundle: dist/KOVA-Clipvane/ and dist/KOVA-Clipvane-<version>.zip
# (dist/KOVA-Clipvane.zip links to it), and its Scoop manifest (scoop/bucket/),
# with clipvane.exe, the Qt DLLs and plugins it loads, and the MinGW runtime
# (packaging/files.txt), signed when a certificate is given (scripts/sign.sh).
# CLIPVANE_BUILD_DIR, CLIPVANE_VERSION_OVERRIDE, CLIPVANE_DIST_DIR: see package-lib.sh.
set -euo pipefail
. "$(dirname "$0")/package-lib.sh"
package_build

out=$dist_dir/KOVA-Clipvane
zip=$dist_dir/KOVA-Clipvane-$version.zip
# The unversioned name stays, a link to the latest, for whoever opens that.
latest_zip=$dist_dir/KOVA-Clipvane.zip
rm -f "$zip" "$latest_zip"
stage "$out"
sed 's/$/\r/' "$package_root/packaging/README-WINDOWS.txt" > "$out/README-WINDOWS.txt"
set_package_times "$out"
# The same bytes from every machine: entries in one order, no extra fields
# (owners, the times again), and the times (which zip keeps as local time) in UTC.
(cd "$dist_dir" && find KOVA-Clipvane | LC_ALL=C sort | TZ=UTC zip -q -X -9 -@ "$zip")
ln -s "$(basename "$zip")" "$latest_zip"
write_manifests scoop "$zip"
echo "$out: $(du -sh "$out" | cut -f1); $zip: $(du -h "$zip" | cut -f1) ($(stat -c %s "$zip") bytes), version $version"
signing_summary
