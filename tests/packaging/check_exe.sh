#!/usr/bin/env bash
# The identity and hardening of a built clipvane.exe, and that it leans on no
# part of Qt that this Qt lacks, read back from the file:
#   check_exe.sh VERSION clipvane.exe
set -uo pipefail
. "$(dirname "$0")/lib.sh"
[ $# -eq 2 ] && [ -f "$2" ] || { echo "usage: $0 VERSION EXE" >&2; exit 2; }
check_identity "$2" "$1"
check_hardening "$2" exe
check_no_mime_database "$2"
if [ "$faults" -gt 0 ]; then
  echo "$faults fault(s) in $2"
  exit 1
fi
echo "$2: manifest, version $1, icon sizes ${ICON_SIZES[*]}, hardening and what it calls of Qt as expected"
