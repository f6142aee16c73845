#!/usr/bin/env bash
# Images copied in another program show as thumbnails; a click puts a copy of
# the image on the clipboard and leaves the image history in its order.
# WORKAROUND: the probe adds the "PNG" format beside the CF_DIB: Wine's OLE
# clipboard does not hand out a CF_DIB that a program without OLE has set.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

# click_image INDEX COUNT: the thumbnail at INDEX (0 newest) of COUNT.
click_image() {
  open_popup
  thumbnail_point "$1" "$2"
  xdotool mousemove ${out} click 1
  run_probe wait-no-window "$POPUP_CLASS" "$LIMIT_MS" || fail "the popup stayed after the click"
  run_probe wait-foreground Notepad "$LIMIT_MS" || fail "notepad is not in front after the paste: $out"
}

start_with_notepad

probe set-text "before the images"
settle_capture
probe set-image 40 30 png
settle_capture
probe set-image 50 20 png

click_image 1 2
run_probe wait-image 40 30 "$LIMIT_MS" || fail "older image: $out"
click_image 0 2
run_probe wait-image 50 20 "$LIMIT_MS" || fail "newer image after pasting the older: $out"
click_image 1 2
run_probe wait-image 40 30 "$LIMIT_MS" || fail "older image, again: $out"
paste_digit 1 "before the images"
note "passed"
