#!/usr/bin/env bash
# check_notices.py on a package folder, its notices and the record of Qt's
# third-party code, each with faults planted. It must fail, name each fault,
# and report nothing else:
#   - a DLL that ships but is not in the notices (Qt's JPEG plugin, which holds
#     LibJPEG-turbo);
#   - shipped DLLs that carry what the notices do not name for them: the
#     Windows platform plugin with LibJPEG-turbo's string in a section of its
#     own, Qt6Core.dll with the MIME database's section, as the archive built
#     with the database had;
#   - the notices: a section gone, a copyright line of the record gone from
#     its section, a licence text cut short, a part named for a file that holds
#     nothing of it, a part nobody knows, a line too long for the setup's page,
#     the list aligned in columns by spaces;
#   - the record: an entry the check does not know.
#   check_notices_finds_faults.sh clipvane.exe
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/clipvane-notices.XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$here/lib.sh"
. "$root/scripts/package-lib.sh"
build_dir=$(dirname "$1")
record=${CLIPVANE_SHARED:-$root/../shared}/toolchains/qt-6.4.2-attributions
[ -d "$record" ] || { echo "no record of Qt's third-party code at $record"; exit 1; }

folder=$work/package
while IFS=$'\t' read -r source path; do
  mkdir -p "$folder/$(dirname "$path")"
  cp "$source" "$folder/$path"
done <<<"$(shipped_files)"

# The folder as it ships passes: what follows is planted.
clean=$(/usr/bin/python3 "$here/check_notices.py" "$folder" --record "$record")
[ $? -eq 0 ] || { echo "$clean"; echo "MISSED: the unplanted folder does not pass"; exit 1; }

# with_section DLL NAME CONTENT OUT: DLL with one more read-only data section,
# NAME, holding the file CONTENT, after its last one.
with_section() {
  local end
  end=$(x86_64-w64-mingw32-objdump -h "$1" | awk '$1 ~ /^[0-9]+$/ { print $4, $3 }' |
        /usr/bin/python3 -c 'import sys; print(hex(max(int(a, 16) + int(b, 16) for a, b in (l.split() for l in sys.stdin)) + 0xfff & ~0xfff))')
  x86_64-w64-mingw32-objcopy --long-section-names enable --add-section "$2=$3" \
    --set-section-flags "$2=contents,alloc,load,readonly,data" --change-section-address "$2=$end" "$1" "$4"
}
mkdir -p "$folder/imageformats"
cp "$qt_prefix/plugins/imageformats/qjpeg.dll" "$folder/imageformats/"
printf 'libjpeg-turbo version 2.1.4 (build 20221201)\0' >"$work/jpeg-string"
with_section "$qt_prefix/plugins/platforms/qwindows.dll" .rdata2 "$work/jpeg-string" "$folder/platforms/qwindows.dll"
head -c 8192 /dev/urandom >"$work/mime-database"
with_section "$qt_prefix/bin/Qt6Core.dll" .qtmimedatabase "$work/mime-database" "$folder/Qt6Core.dll"

/usr/bin/python3 - "$root/packaging/THIRD-PARTY-NOTICES.txt" "$folder/THIRD-PARTY-NOTICES.txt" <<'EOF'
import re, sys
text = open(sys.argv[1], encoding='utf-8-sig').read()
def plant(old, new, count=1):
    global text
    assert text.count(old) >= count, old
    text = text.replace(old, new, count)
plant('=== Data Compression Library (zlib) ===', 'Data Compression Library (zlib)')
plant('Copyright (c) 2005-2022 David Turner\n', '')
plant('HOLDER(S) OR CONTRIBUTORS BE LIABLE', 'HOLDER(S) BE LIABLE')
plant('Qt6Widgets.dll\n- Qt\n', 'Qt6Widgets.dll\n- Qt\n- HarfBuzz-NG\n- FreeBSD strtoll\n')
plant('Each program file, then', 'Each program file    then')
plant('=== KOVA Clipvane ===\n', '=== KOVA Clipvane ===\n\nThis line is far too long for the box of the setup\'s notices page.\n')
open(sys.argv[2], 'w', encoding='utf-8').write(text)
EOF

cp -r "$record" "$work/record"
chmod -R u+w "$work/record"
mkdir -p "$work/record/src/3rdparty/newlib"
cat >"$work/record/src/3rdparty/newlib/qt_attribution.json" <<'EOF'
{
    "Id": "newlib",
    "Name": "A library new to this Qt",
    "QDocModule": "qtcore",
    "QtUsage": "Used in Qt Core.",
    "License": "MIT License",
    "LicenseId": "MIT",
    "Copyright": "Copyright (C) 2026 Somebody"
}
EOF

expected=(
  'imageformats\qjpeg.dll: not in the notices'\'' list'
  'imageformats\qjpeg.dll holds LibJPEG-turbo, which the notices do not name'
  'imageformats\qjpeg.dll holds MinGW-w64 runtime, which the notices do not name'
  'platforms\qwindows.dll holds LibJPEG-turbo, which the notices do not name for it'
  'Qt6Core.dll holds shared-mime-info database, which the notices do not name for it'
  'Qt6Core.dll: the notices name Data Compression Library (zlib) but have no section'
  'the section "Freetype 2" lacks the record'\''s copyright line '\''Copyright (c) 2005-2022 David Turner'\'
  'the notices lack the licence text of "PCRE2 - Stack-less Just-In-Time Compiler"'
  'the notices name HarfBuzz-NG for Qt6Widgets.dll, which holds nothing of it'
  'the notices name FreeBSD strtoll for Qt6Widgets.dll, which neither the record nor this check knows'
  'of the list of which file holds what aligns columns with spaces'
  'characters long, more than the 60 that fit the setup'\''s page'
  'the record'\''s entry newlib ("A library new to this Qt", src/3rdparty/newlib/qt_attribution.json) is unknown to this check'
)
report=$(/usr/bin/python3 "$here/check_notices.py" "$folder" --record "$work/record")
expect_planted_faults $? "$report" "${expected[@]}"
