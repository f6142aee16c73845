#!/bin/sh
# The native build is for tests only: run as a program it must refuse, with status 1.
out=$(mktemp)
"$1" >"$out.stdout" 2>"$out"
status=$?
if [ "$status" -ne 1 ]; then echo "exit status $status, expected 1"; exit 1; fi
if [ "$(cat "$out")" != "KOVA Clipvane currently supports Windows only." ]; then
  echo "stderr was:"; cat "$out"; exit 1
fi
if [ -s "$out.stdout" ]; then echo "unexpected stdout:"; cat "$out.stdout"; exit 1; fi
printf 'KOVA Clipvane currently supports Windows only.\n' | cmp -s - "$out" || { echo "stderr bytes differ"; exit 1; }
rm -f "$out" "$out.stdout"
