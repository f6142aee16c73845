# Sourced by the packaging checks: what a shipped Windows file must carry,
# read back from the file itself with binutils, icoutils and xmllint. Each
# check reports every fault it finds (a line "FAULT: <file>: <what>") rather
# than stopping at the first, and counts them in $faults.
faults=0
here_packaging=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

fault() {
  echo "FAULT: $(basename "$1"): $2"
  faults=$((faults + 1))
}

# check_hardening FILE exe|dll|nsis: ASLR with high-entropy addresses (and the
# relocations it needs), DEP; an exe also terminal-server awareness, which the
# loader reads from the process's exe alone (a DLL's flag means nothing).
# nsis: an installer or uninstaller. NSIS builds them from a stub without
# relocations by design (makensis rewrites the stub and cannot keep them), so
# these two load at their fixed base whatever their flags say; the flags are
# still checked, the relocations are not.
check_hardening() {
  local file=$1 kind=$2 header flag
  header=$(x86_64-w64-mingw32-objdump -p "$file" 2>&1) || { fault "$file" "objdump cannot read it: $header"; return; }
  local flags=(DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT)
  [ "$kind" = dll ] || flags+=(TERMINAL_SERVICE_AWARE)
  local characteristics
  characteristics=$(sed -n '/^DllCharacteristics/,/^SizeOfStackReserve/p' <<<"$header")
  for flag in "${flags[@]}"; do
    grep -qw "$flag" <<<"$characteristics" || fault "$file" "DllCharacteristics lacks $flag"
  done
  [ "$kind" = nsis ] && return
  # A base that may move needs relocations: without them ASLR is only a flag.
  if sed -n '/^Characteristics/,/^$/p' <<<"$header" | grep -q 'relocations stripped'; then
    fault "$file" "its relocations are stripped"
  fi
  x86_64-w64-mingw32-objdump -h "$file" | grep -qE '^ +[0-9]+ \.reloc ' || fault "$file" "it has no .reloc section"
}

# XPath step for an element of a namespace: a manifest element in the wrong
# namespace is ignored by Windows without a word.
readonly ASM_V1=urn:schemas-microsoft-com:asm.v1
readonly ASM_V3=urn:schemas-microsoft-com:asm.v3
readonly COMPAT_V1=urn:schemas-microsoft-com:compatibility.v1
readonly SETTINGS_2005=http://schemas.microsoft.com/SMI/2005/WindowsSettings
readonly SETTINGS_2016=http://schemas.microsoft.com/SMI/2016/WindowsSettings
el() { echo "*[local-name()='$1' and namespace-uri()='$2']"; }

# check_manifest EXE: the manifest of an exe is resource 1 of type 24.
check_manifest() {
  local exe=$1 work=$2 names
  names=$(wrestool -l -t24 "$exe" 2>/dev/null | sed -n "s/.*--name=\([^ ]*\).*/\1/p" | tr -d "'")
  if [ -z "$names" ]; then
    fault "$exe" "no manifest resource"
    return
  fi
  [ "$names" = 1 ] || fault "$exe" "manifest resource(s) $(echo $names), not 1 alone: the loader reads 1"
  wrestool -x --raw -t24 -n "$(head -n 1 <<<"$names")" "$exe" >"$work/manifest.xml"
  if ! xmllint --noout "$work/manifest.xml" 2>"$work/xmllint.log"; then
    fault "$exe" "the manifest is not well-formed XML (Windows would not start the program): $(head -n 1 "$work/xmllint.log")"
    return
  fi
  local root settings
  root="/$(el assembly "$ASM_V1")"
  settings="$root/$(el application "$ASM_V3")/$(el windowsSettings "$ASM_V3")"
  # expected value (extended regex, case-insensitive) | what | XPath of its text
  local table=(
    "^\{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a\}$|supportedOS Windows 10/11|$root/$(el compatibility "$COMPAT_V1")/$(el application "$COMPAT_V1")/$(el supportedOS "$COMPAT_V1")[@Id='{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}']/@Id"
    "^PerMonitorV2( *,.*)?$|dpiAwareness PerMonitorV2 first|$settings/$(el dpiAwareness "$SETTINGS_2016")"
    "^true/pm$|dpiAware true/pm|$settings/$(el dpiAware "$SETTINGS_2005")"
    "^true$|longPathAware true|$settings/$(el longPathAware "$SETTINGS_2016")"
    "^asInvoker$|requestedExecutionLevel asInvoker|$root/$(el trustInfo "$ASM_V3")/$(el security "$ASM_V3")/$(el requestedPrivileges "$ASM_V3")/$(el requestedExecutionLevel "$ASM_V3")/@level"
    "^false$|uiAccess false|$root/$(el trustInfo "$ASM_V3")/$(el security "$ASM_V3")/$(el requestedPrivileges "$ASM_V3")/$(el requestedExecutionLevel "$ASM_V3")/@uiAccess"
  )
  local row expected what path value
  for row in "${table[@]}"; do
    expected=${row%%|*}
    row=${row#*|}
    what=${row%%|*}
    path=${row#*|}
    value=$(xmllint --xpath "normalize-space(string($path))" "$work/manifest.xml" 2>/dev/null)
    grep -qiE "$expected" <<<"$value" || fault "$exe" "manifest: $what expected, found [${value}]"
  done
}

# check_version EXE VERSION WORK [DESCRIPTION ORIGINAL_NAME]: the version
# information Explorer, Task Manager and Apps show, decoded as Windows reads it
# (versioninfo.pl); by default clipvane.exe's.
check_version() {
  local exe=$1 version=$2 work=$3 description=${4:-KOVA Clipvane} original=${5:-clipvane.exe} four
  if ! wrestool -x --raw -t16 "$exe" >"$work/version.bin" 2>/dev/null || [ ! -s "$work/version.bin" ]; then
    fault "$exe" "no version information"
    return
  fi
  if ! perl "$here_packaging/versioninfo.pl" <"$work/version.bin" >"$work/version.txt" 2>"$work/version.err"; then
    fault "$exe" "unreadable version information: $(cat "$work/version.err")"
    return
  fi
  four=$version
  [[ $four =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] && four=$four.0
  # kind, table, name | expected value (extended regex)
  local table=(
    "fixed	FileVersion|^${four//./\\.}$"
    "fixed	ProductVersion|^${four//./\\.}$"
    "fixed	FileType|^1$"
    "string	040904B0	ProductName|^KOVA Clipvane$"
    "string	040904B0	CompanyName|^KOVA TALO$"
    "string	040904B0	FileDescription|^${description}$"
    "string	040904B0	FileVersion|^${version//./\\.}$"
    "string	040904B0	ProductVersion|^${version//./\\.}$"
    "string	040904B0	OriginalFilename|^${original//./\\.}$"
    "string	040904B0	LegalCopyright|^© [0-9]{4} KOVA TALO$"
    # Explorer looks the strings up by the language and code page listed here.
    "translation	0409|^04b0$"
  )
  local row key expected values
  for row in "${table[@]}"; do
    key=${row%%|*}
    expected=${row#*|}
    values=$(awk -v k="$key" 'index($0, k "\t") == 1 { print substr($0, length(k) + 2) }' "$work/version.txt")
    if [ -z "$values" ]; then
      fault "$exe" "version information: no ${key//	/ }"
    elif [ "$(wc -l <<<"$values")" -ne 1 ] || ! grep -qE "$expected" <<<"$values"; then
      fault "$exe" "version information: ${key//	/ } is [$(tr '\n' ' ' <<<"$values" | sed 's/ $//')], expected $expected"
    fi
  done
}

# check_icon EXE: the first icon group (the file's icon) has every size Windows
# asks for, each with an alpha channel.
readonly ICON_SIZES=(16 20 24 32 40 48 64 256)
check_icon() {
  local exe=$1 work=$2 first size listing
  first=$(wrestool -l -t14 "$exe" 2>/dev/null | head -n 1 | sed -n "s/.*--name=\([^ ]*\).*/\1/p" | tr -d "'")
  if [ -z "$first" ]; then
    fault "$exe" "no icon"
    return
  fi
  wrestool -x -t14 -n "$first" "$exe" -o "$work/icon.ico" 2>/dev/null
  listing=$(icotool -l "$work/icon.ico" 2>&1)
  for size in "${ICON_SIZES[@]}"; do
    grep -q -- "--width=$size --height=$size --bit-depth=32 " <<<"$listing" \
      || fault "$exe" "the icon has no ${size}x${size} image with 32-bit colour"
  done
}

# check_no_mime_database EXE: the exe calls nothing of Qt's that reads the MIME
# database. Qt for MinGW is built without it (docs/building-qt.md): on Windows
# QMimeDatabase then knows no types, and what is built on it (a file dialog's
# type filters, the file icon providers' type names) finds none. Read from the
# functions the exe imports.
readonly MIME_DATABASE_USERS='QMimeDatabase|QMimeType|QFileDialog|QFileIconProvider|QAbstractFileIconProvider|QFileSystemModel'
check_no_mime_database() {
  local calls
  calls=$(x86_64-w64-mingw32-objdump -p "$1" | awk '$1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ && $3 ~ /^_Z/ { print $3 }' |
          c++filt | grep -E "^($MIME_DATABASE_USERS)::" | sort -u | paste -sd ' ')
  [ -z "$calls" ] || fault "$1" "it calls what reads Qt's MIME database, which this Qt is built without: $calls"
}

# check_identity EXE VERSION: manifest, version information and icon.
check_identity() {
  local work
  work=$(mktemp -d)
  check_manifest "$1" "$work"
  check_version "$1" "$2" "$work"
  check_icon "$1" "$work"
  rm -rf "$work"
}

# expect_planted_faults STATUS REPORT LINE...: a check run on a file with faults
# planted ended with status 1, reported each LINE and no other fault; prints
# the report and what it missed, and returns 1 if it missed anything.
expect_planted_faults() {
  local status=$1 report=$2 line found missed=0
  shift 2
  echo "$report"
  [ "$status" -eq 1 ] || { echo "MISSED: the check ended with status $status, not 1"; missed=1; }
  for line in "$@"; do
    grep -qF -- "$line" <<<"$report" || { echo "MISSED: $line"; missed=1; }
  done
  found=$(grep -c '^FAULT: ' <<<"$report")
  [ "$found" -eq $# ] || { echo "MISSED: $found faults reported, $# planted"; missed=1; }
  [ "$missed" -eq 0 ] && echo "all $# planted faults found, nothing else"
  return "$missed"
}
