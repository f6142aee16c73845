#!/usr/bin/env bash
# The third-party notices of a package folder name, for each program file that
# ships in it, every component that file holds, and give each component a
# section of its own:
#   check_notices.sh FOLDER [NOTICES]   (NOTICES: FOLDER/THIRD-PARTY-NOTICES.txt)
# What a file holds is read from the file itself (the strings its components
# leave in it) and from where packaging/files.txt takes it, not from the notices.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
folder=$1
notices=${2:-$folder/THIRD-PARTY-NOTICES.txt}
faults=0
fault() { echo "FAULT: $*"; faults=$((faults + 1)); }
[ -f "$notices" ] || { echo "FAULT: no $(basename "$notices") in $folder"; exit 1; }

# A string a component leaves in a binary | the component's name in the notices.
evidence=(
  'Mingw-w64 runtime failure|MinGW-w64 runtime'
  'deflate [0-9.]+ Copyright|zlib'
  'PCRE2 does not support|PCRE2'
  'Blake2b_|BLAKE2'
  'Keccak_|SHA-3 (Keccak)'
  'FREETYPE_PROPERTIES|FreeType'
  'HB_SHAPER_LIST|HarfBuzz'
  'libpng version|libpng'
  'International Color Consortium|sRGB ICC profile'
  'libjpeg-turbo version|libjpeg-turbo'
  'libstdc\+\+-v3|GCC runtime'
  'winpthreads/src|MinGW-w64 winpthreads'
)
# Where packaging/files.txt takes a file from | the component that is.
origins=('qt|Qt' 'gcc|GCC runtime' 'mingw|MinGW-w64 winpthreads')

# The list "Which file holds what": "  <file>  <component>, <component>, ...",
# continued on lines that start with spaces alone.
index=$(tr -d '\r' <"$notices" | awk '
  /^Which file holds what/ { inside = 1; next }
  inside && /^Each component/ { exit }
  inside && /^  [^ ]/ { if (file != "") print file "\t" list; file = $1; $1 = ""; list = $0; next }
  inside && /^   +[^ ]/ { list = list " " $0; next }
  END { if (file != "") print file "\t" list }' | sed 's/\t */\t/; s/  */ /g; s/ *$//')
[ -n "$index" ] || fault "the notices have no list of which file holds what"
headings=$(tr -d '\r' <"$notices" | sed -n 's/^=== \(.*\) ===$/\1/p')

components_of() { awk -F'\t' -v f="$1" '$1 == f { print $2 }' <<<"$index" | tr ',' '\n' | sed 's/^ *//; s/ *$//' | grep -v '^$'; }

shipped=$(cd "$folder" && find . -type f \( -name '*.exe' -o -name '*.dll' \) | sed 's|^\./||' | sort)
while read -r path; do
  [ -n "$path" ] || continue
  name=${path//\//\\}
  components=$(components_of "$name")
  if [ -z "$components" ]; then
    fault "$name: not in the notices' list of which file holds what"
  fi
  text=$(strings -a "$folder/$path")
  needed=()
  for row in "${evidence[@]}"; do
    grep -qE -- "${row%%|*}" <<<"$text" && needed+=("${row#*|}")
  done
  from=$(awk -v f="$(basename "$path")" '$0 !~ /^[[:space:]]*#/ && NF >= 2 { n = split($2, p, "/"); if (p[n] == f) print $1 }' "$root/packaging/files.txt")
  for row in "${origins[@]}"; do
    [ "$from" = "${row%%|*}" ] && needed+=("${row#*|}")
  done
  # The program compiles RapidJSON's headers in.
  if [ "$path" = clipvane.exe ] && grep -rqs '#include <rapidjson/' "$root/app" "$root/history" "$root/win" "$root/popup"; then
    needed+=(RapidJSON)
  fi
  for component in "${needed[@]}"; do
    grep -qxF -- "$component" <<<"$components" || fault "$name holds $component, which the notices do not name for it"
  done
  while read -r component; do
    [ -n "$component" ] || continue
    grep -qxF -- "$component" <<<"$headings" || fault "$name: the notices name $component but have no section \"=== $component ===\""
  done <<<"$components"
done <<<"$shipped"

# Nothing listed that does not ship.
while IFS=$'\t' read -r name _; do
  [ -n "$name" ] || continue
  grep -qxF -- "${name//\\//}" <<<"$shipped" || fault "the notices list $name, which is not in $folder"
done <<<"$index"

if [ "$faults" -gt 0 ]; then
  echo "$faults fault(s) in the notices of $folder"
  exit 1
fi
echo "$folder: the notices name every component of its $(wc -l <<<"$shipped") program files"
