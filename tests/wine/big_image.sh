#!/usr/bin/env bash
# An 8000x8000 image offered as PNG alone (about 190 MB of pixels, beyond Qt's
# own reader limit): recorded, shown as a thumbnail, and pasted back whole,
# told by size and digest of its pixels.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

readonly SIZE=8000

# thumbnail_shown: a pixel of the probe's gradient (red 0x80, green and blue
# between) in the top of the popup, where the first thumbnail is.
thumbnail_shown() {
  local left top right bottom
  probe window-rect "$POPUP_CLASS"
  read -r left top right bottom <<<"$out"
  import -window root -crop "$((right - left))x150+$left+$top" "$work/thumbs.png" 2>>"$work/import.log" \
    || fail "no screenshot"
  convert "$work/thumbs.png" -depth 8 txt:- | grep -q -E '#(7[EF]|80|81)[0-9A-F]{4}' 
}

start_with_notepad
probe gradient-digest "$SIZE" "$SIZE"
want=$out
note "set the ${SIZE}x$SIZE image"
probe set-image "$SIZE" "$SIZE" png-only
focus_notepad
open_popup
wait_for thumbnail_shown || fail "no thumbnail of the image in the popup"

note "paste it back"
thumbnail_point 0 1
xdotool mousemove ${out} click 1
run_probe wait-no-window "$POPUP_CLASS" "$LIMIT_MS" || fail "the popup stayed after the click"
run_probe wait-image "$SIZE" "$SIZE" "$LIMIT_MS" || fail "pasted: $out"
probe image-digest
[ "$out" = "$want" ] || fail "the pasted image is [$out], expected [$want]"
running clipvane || fail "clipvane.exe ended"
note "passed"
