#!/usr/bin/env bash
# check_notices.sh on a package folder with faults planted: a DLL that ships but
# is not in the notices (Qt's JPEG plugin, which holds libjpeg-turbo), and the
# notices without zlib's section. It must fail, name each fault, and report
# nothing else.
#   check_notices_finds_faults.sh clipvane.exe
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/clipvane-notices.XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$here/lib.sh"
. "$root/scripts/package-lib.sh"
build_dir=$(dirname "$1")
while IFS=$'\t' read -r source path; do
  mkdir -p "$work/$(dirname "$path")"
  cp "$source" "$work/$path"
done <<<"$(shipped_files)"
mkdir -p "$work/imageformats"
cp "$qt_prefix/plugins/imageformats/qjpeg.dll" "$work/imageformats/"
sed '/^=== zlib ===/d' "$root/packaging/THIRD-PARTY-NOTICES.txt" >"$work/THIRD-PARTY-NOTICES.txt"

expected=(
  'imageformats\qjpeg.dll: not in the notices'\'' list'
  'imageformats\qjpeg.dll holds libjpeg-turbo, which the notices do not name'
  'imageformats\qjpeg.dll holds MinGW-w64 runtime, which the notices do not name'
  'Qt6Core.dll: the notices name zlib but have no section'
  'Qt6Gui.dll: the notices name zlib but have no section'
)
report=$(bash "$here/check_notices.sh" "$work")
expect_planted_faults $? "$report" "${expected[@]}"
