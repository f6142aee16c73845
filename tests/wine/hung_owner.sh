#!/usr/bin/env bash
# A program that promises its data (a PNG through plain Win32, a text through
# OLE) and then takes no message for a minute, as one that hangs right after a
# copy: the program waits for it at most a second, asks it for nothing, and
# the hotkey opens the popup while that program still hangs (before, the popup
# waited until it woke). A program that answers messages but never renders
# still holds the capture for as long as Windows waits for it (the README's
# known limit), but it is asked once. The next copy is recorded as usual.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

content=$(dirname "$0")/clipboard_content.py
readonly HANG_MS=60000

expect_clean_desktop
start_clipvane
start_paste_target
python3 "$content" png "$work/hung.png" 40 30 4080c0 || fail "cannot write the PNG"
python3 "$content" text "$work/hung.bin" "promised by a hung program" || fail "cannot write the text"
probe set-text "before the hung programs"
pastes=0
for offer in "win32 PNG hung.png" "ole 13 hung.bin"; do
  read -r how format file <<<"$offer"
  note "$how: $format promised, then no message for $((HANG_MS / 1000)) s"
  : >"$work/owner.log"
  start owner "$probe_exe" offer "$how" "$HANG_MS" 0 "$format" "$(windows_path "$work/$file")"
  wait_log owner '^offered' || fail "nothing was offered: $(cat "$work/owner.log")"
  focus_paste_target
  probe time-hotkey "$POPUP_CLASS" "$LIMIT_MS"
  log_has owner '^awake' && fail "the popup came only once the owner woke"
  note "the popup was in front (and painted) after $out ms"
  # Row 1 is still the text before: nothing of the hung program's was recorded.
  probe keys 1
  pastes=$((pastes + 1))
  wait_paste "$pastes"
  [ "$out" = "$(python3 "$content" report-text "before the hung programs")" ] || fail "pasted [$out]"
  stop owner
done
note "a text promised by a program that answers, asked for it, waits 2 s and renders nothing"
start unrendered "$probe_exe" set-unrendered 2000 "$LIMIT_MS"
wait_log unrendered '^promised' || fail "nothing was promised: $(cat "$work/unrendered.log")"
focus_paste_target
probe time-hotkey "$POPUP_CLASS" "$LIMIT_MS"
note "the popup was in front (and painted) after $out ms"
asks=$(grep -c '^asked' "$work/unrendered.log")
[ "$asks" -eq 1 ] || fail "the program was asked $asks times for its text"
close_popup
stop unrendered
probe set-text "after the hung programs"
focus_paste_target
open_popup
probe keys 1
wait_paste $((pastes + 1))
[ "$out" = "$(python3 "$content" report-text "after the hung programs")" ] || fail "pasted [$out]"
running clipvane || fail "clipvane.exe ended"
note "passed"
