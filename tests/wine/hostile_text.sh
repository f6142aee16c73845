#!/usr/bin/env bash
# Texts another program offers without their terminating NUL, so many UTF-16
# units and no more, or with an odd byte after them, through an OLE data object
# as the program's own writer: each is recorded, and pasted back, as exactly the
# units sent, and the writer is asked for it once (Qt alone read on past the
# block, and asked a second time). Through plain Win32, Wine itself puts a NUL
# in place of such a text's last unit when it is set (SetClipboardData), so any
# reader gets one unit less there: what the program records is what Wine hands out.
# A data object that hands its text out as a stream alone is read as well.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

content=$(dirname "$0")/clipboard_content.py
pastes=0

# offer_and_paste HOW TEXT [--odd]: the text offered, then row 1 pasted into
# the target; its report in $out.
offer_and_paste() {
  python3 "$content" text "$work/text.bin" "$2" ${3:+"$3"} || fail "cannot write the text"
  : >"$work/owner.log"
  start owner "$probe_exe" offer "$1" 0 "$LIMIT_MS" 13 "$(windows_path "$work/text.bin")"
  wait_log owner '^offered' || fail "the text was not offered: $(cat "$work/owner.log")"
  focus_paste_target
  open_popup
  probe keys 1
  pastes=$((pastes + 1))
  wait_paste "$pastes"
}

expect_clean_desktop
start_clipvane
start_paste_target
for text in olenonul "nine unit" "未終端の日本語テキスト、そして a few more units to make sixty-four of them....."; do
  for odd in "" --odd; do
    note "through OLE, ${#text} characters${odd:+ and an odd byte}"
    offer_and_paste ole "$text" $odd
    want=$(python3 "$content" report-text "$text")
    [ "$out" = "$want" ] || fail "pasted [$out], sent [$want]"
    asks=$(grep -c '^asked 13 ' "$work/owner.log")
    [ "$asks" -eq 1 ] || fail "the writer was asked for the text $asks times"
    stop owner
  done
done

note "through OLE as a stream, 8 characters"
offer_and_paste ole-stream olenonul
[ "$out" = "$(python3 "$content" report-text olenonul)" ] || fail "pasted [$out] of the stream"
stop owner

note "through plain Win32"
offer_and_paste win32 olenonul
[ "$out" = "$(python3 "$content" report-text olenonu)" ] || fail "pasted [$out], expected what Wine hands out"
stop owner
running clipvane || fail "clipvane.exe ended"
note "passed"
