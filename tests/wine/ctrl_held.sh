#!/usr/bin/env bash
# A Ctrl the user holds is theirs. Ctrl kept down throughout: the hotkey, 5,
# then Shift+V and 3 without letting Ctrl go; notepad gets exactly the two
# texts, and the second Ctrl+Shift+V opens the popup instead of typing "V".
# Then quick hands: ten cycles of the hotkey and a digit, the next hotkey's Ctrl
# down 150 ms after the digit, while the paste's own keys are still to come:
# every paste lands and nothing else is typed. Keys are X events (xdotool), as
# a keyboard makes them; its sleeps pace the hands, they wait for nothing.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

readonly SHORT_MS=15000
words=(one two three four five)

# notepad_holds TEXT WHAT: notepad holds exactly TEXT, or the test fails with what it holds.
notepad_holds() {
  run_probe wait-notepad-text "hex:$(hex "$1")" "$SHORT_MS" || {
    run_probe notepad-text
    fail "$2: notepad holds [$out], expected [$1]"
  }
}

popup_in_front() {
  run_probe wait-foreground "$POPUP_CLASS" "$SHORT_MS" || {
    run_probe notepad-text
    fail "$1: the popup did not come to the front; notepad holds [$out]"
  }
}

start_with_notepad
# Newest first: row N is "text N" spelt out.
for ((i = ${#words[@]} - 1; i >= 0; i--)); do
  probe set-text "text ${words[i]};"
  settle_capture
done
probe notepad-clear

note "Ctrl held throughout: hotkey, 5, Shift+V, 3"
xdotool keydown ctrl sleep 0.05 keydown shift keydown v keyup v keyup shift
popup_in_front "the first hotkey"
xdotool key 5
notepad_holds "text five;" "5 with Ctrl held"
run_probe wait-foreground Notepad "$SHORT_MS" || fail "notepad is not in front after the first paste: $out"
xdotool keydown shift keydown v keyup v keyup shift
popup_in_front "Shift+V with Ctrl still held since the first hotkey"
xdotool key 3
notepad_holds "text five;text three;" "3 with Ctrl still held"
xdotool keyup ctrl
run_probe wait-foreground Notepad "$SHORT_MS" || fail "notepad is not in front after the second paste: $out"

note "ten quick cycles, the next hotkey 150 ms after the digit"
probe notepad-clear
want=
xdotool keydown ctrl sleep 0.03 keydown shift sleep 0.03 keydown v sleep 0.03 keyup v sleep 0.03 keyup shift \
  sleep 0.03 keyup ctrl
for cycle in 1 2 3 4 5 6 7 8 9 10; do
  popup_in_front "cycle $cycle"
  digit=$(((cycle - 1) % 3 + 1))
  want+="text ${words[digit - 1]};"
  if [ "$cycle" -lt 10 ]; then
    xdotool key "$digit" sleep 0.15 keydown ctrl sleep 0.03 keydown shift sleep 0.03 keydown v sleep 0.03 keyup v \
      sleep 0.03 keyup shift sleep 0.03 keyup ctrl
  else
    xdotool key "$digit"
  fi
  notepad_holds "$want" "cycle $cycle"
done
run_probe wait-foreground Notepad "$SHORT_MS" || fail "notepad is not in front after the last cycle: $out"
note "passed"
