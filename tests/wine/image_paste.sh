#!/usr/bin/env bash
# Images copied in another program show as thumbnails; a click puts a copy of
# the image on the clipboard, leaves the image history in its order, and the
# image arrives in the window the user was in: the probe's paste target, which
# reports each paste's size and the digest of its pixels.
# WORKAROUND: the probe adds the "PNG" format beside the CF_DIB: Wine's OLE
# clipboard does not hand out a CF_DIB that a program without OLE has set.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

# paste_image INDEX COUNT W H: the thumbnail at INDEX (0 newest) of COUNT,
# clicked with the paste target in front, pastes the W x H gradient there.
pastes=0
paste_image() {
  focus_paste_target
  open_popup
  thumbnail_point "$1" "$2"
  xdotool mousemove ${out} click 1
  run_probe wait-no-window "$POPUP_CLASS" "$LIMIT_MS" || fail "the popup stayed after the click"
  run_probe wait-image "$3" "$4" "$LIMIT_MS" || fail "image $1 of $2 on the clipboard: $out"
  pastes=$((pastes + 1))
  wait_paste "$pastes"
  local got=$out
  probe gradient-digest "$3" "$4"
  [ "$got" = "image $out" ] || fail "image $1 of $2: the target got [$got], expected [image $out]"
  note "image $1 of $2 arrived: $got"
  run_probe wait-foreground ClipvaneProbeTarget "$LIMIT_MS" || fail "the target is not in front after the paste: $out"
}

start_with_notepad

probe set-text "before the images"
settle_capture
probe set-image 40 30 png
settle_capture
probe set-image 50 20 png

start_paste_target
paste_image 1 2 40 30
paste_image 0 2 50 20
paste_image 1 2 40 30
# The target covers the point where a click brings notepad forward.
stop target
focus_notepad
paste_digit 1 "before the images"
note "passed"
