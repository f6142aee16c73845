#!/usr/bin/env bash
# Texts that another program marks as not for clipboard histories never reach
# the history; CanIncludeInClipboardHistory with 1 is an ordinary copy.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

start_with_notepad

# Each marked text is followed by the hotkey, so it is still on the clipboard
# when the program reads it (see settle_capture).
probe set-text visible
for marker in exclude viewer-ignore history-0; do
  probe set-secret "secret-$marker" "$marker"
  paste_digit 1 visible
done

probe set-secret allowed history-1
paste_digit 1 allowed
paste_digit 2 visible
note "passed"
