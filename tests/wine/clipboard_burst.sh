#!/usr/bin/env bash
# A thousand clipboard writes from another program, paced at 5 ms: the program
# stays up, and afterwards the hotkey answers and pastes the last one, and an
# earlier one.
# WORKAROUND: unpaced, such a burst crashes Wine's own OLE clipboard code in the
# reading program ("Unhandled page fault" in Wine, also in a bare Qt program and
# a plain Win32 OLE reader); that burst stays out of these tests. With four
# whole suites at once on one machine the paced burst met it too, once (inside
# Wine's ntdll, reading FFFFFFFFFFFFFFFF); the fault line below names it.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

start_with_notepad
note "1000 writes"
probe burst 1000 5
running clipvane || fail "clipvane.exe ended during the burst"
grep -q "Unhandled page fault" "$work/clipvane.log" && fail "clipvane.exe faulted: $(grep -m 1 'page fault' "$work/clipvane.log")"
paste_digit 1 "burst 1000"
# The program reads what the clipboard holds when it is notified, so in a burst
# it may see only some of the texts; the one before the last is one of them.
probe notepad-clear
open_popup
probe keys 2
older_burst() { run_probe notepad-text && [[ $out =~ ^burst\ [0-9]+$ ]] && [ "$out" != "burst 1000" ]; }
wait_for older_burst || fail "digit 2 pasted [$out]"
running clipvane || fail "clipvane.exe ended"
note "passed"
