#!/usr/bin/env bash
# DIBs whose blocks run short of what their headers say, offered through an OLE
# data object: a 64x64 picture of one colour whose biSizeImage says 4 bytes,
# one with half its rows, and a BITMAPV5HEADER with BI_BITFIELDS, biSizeImage 0
# and no masks after it (where Qt's reader assumes them). None is recorded: the
# good picture offered before them stays the only one, pasted back as it was
# sent (Qt took memory the process held for their missing rows).
# Through OLE because under Wine a plain Win32 DIB reaches no reader: Qt 6.4.2
# asks for CF_DIBV5 even in its CF_DIB fallback, and Wine 8's OLE clipboard
# hands out no DIB that a program without OLE has set.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

content=$(dirname "$0")/clipboard_content.py
readonly GOOD=4080c0
pastes=0

# offer FORMAT ARGS...: a 64x64 DIB of the given kind in FORMAT, through OLE.
offer() {
  local format=$1
  shift
  python3 "$content" dib "$work/dib.bin" 64 64 "$@" || fail "cannot write the DIB"
  running owner && stop owner
  : >"$work/owner.log"
  start owner "$probe_exe" offer ole 0 "$LIMIT_MS" "$format" "$(windows_path "$work/dib.bin")"
  wait_log owner '^offered' || fail "the DIB was not offered: $(cat "$work/owner.log")"
}

# the_good_one_pastes: the popup's one thumbnail, in the middle of its grid,
# pastes the good picture (with a second one, the middle is between two).
the_good_one_pastes() {
  focus_paste_target
  open_popup
  probe window-rect "$POPUP_CLASS"
  local left top right
  read -r left top right _ <<<"$out"
  xdotool mousemove $(((left + right) / 2)) $((top + 84)) click 1
  pastes=$((pastes + 1))
  wait_paste "$pastes"
  local want
  want=$(python3 "$content" report-image 64 64 "$GOOD")
  [ "$out" = "$want" ] || fail "$1: pasted [$out], the good picture is [$want]"
}

expect_clean_desktop
start_clipvane
start_paste_target
offer 8 "$GOOD"
the_good_one_pastes "the good picture itself"
offer 8 ff00ff --size-image 4
the_good_one_pastes "after biSizeImage 4"
offer 8 ff00ff --rows 32
the_good_one_pastes "after half the rows"
offer 17 ff00ff --v5-bitfields --size-image 0
the_good_one_pastes "after a V5 header without the masks after it"
running clipvane || fail "clipvane.exe ended"
note "passed"
