#!/usr/bin/env bash
# The pictures of the README, made from the real program: the popup in English
# and in Japanese with images, pins and recent texts (a long one cut short), and
# the tray menu. Each must show no box of a missing glyph.
# They go to the test's --out folder; scripts/screenshots.sh copies them into docs/.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

pictures=$out_dir
pins=$(pins_file)
# The popup opens below and right of the pointer, here on the empty desktop.
readonly POINTER_X=250 POINTER_Y=40

# The popup opened and closed: the program has read what was just copied.
settle() {
  open_popup
  close_popup
}

copy_images() {
  local size width height
  for size in "160 100" "90 90" "200 80"; do
    read -r width height <<<"$size"
    probe set-image "$width" "$height" png
    settle
  done
}

copy_texts() {
  local text
  for text in "$@"; do
    probe set-text "hex:$(hex "$text")"
    settle
  done
}

# popup_picture LANGUAGE ENV: the popup with what was copied, on the desktop.
popup_picture() {
  xdotool mousemove "$POINTER_X" "$POINTER_Y"
  open_popup
  shot_window "$POPUP_CLASS" "$pictures/popup-$1.png" 24
  tofu_free "$pictures/popup-$1.png" || fail "boxes of missing glyphs in popup-$1.png: $out"
  close_popup
}

expect_clean_desktop
no_run_value

note "English"
write_pins "Kind regards, Anna Virtanen" "FI21 1234 5600 0007 85"
start_clipvane --keep-pins $EN_ENV
copy_images
copy_texts "42 Harbour Street, 00100 Helsinki" \
  "The quarterly report is attached. Please check the figures in section 3 before Friday's call and send me your comments." \
  "npm run build -- --release" \
  "Meeting moved to Thursday 14:00"
popup_picture en

# The menu as it opens from the icon, its first entry chosen with a key, once
# the start-up balloon and the icon's tooltip have gone.
open_tray_menu
xdotool mousemove 500 300
run_probe wait-no-window "$TOOLTIP_CLASS" "$LIMIT_MS" || fail "the icon's tooltip stayed"
probe keys Down
probe window-rect "$MENU_CLASS"
read -r left top _ <<<"$out"
shot_stable "$pictures/tray-menu.png" $((left - 150)) $((top - 60)) $((1024 - left + 150)) $((768 - top + 60))
tofu_free "$pictures/tray-menu.png" || fail "boxes of missing glyphs in tray-menu.png: $out"
close_tray_menu
quit_from_menu

note "Japanese"
write_pins "お世話になっております。" "〒100-0001 東京都千代田区千代田1-1"
start_clipvane --keep-pins $JA_ENV
copy_images
copy_texts "よろしくお願いいたします。" \
  "議事録：https://kovatalo.com/docs/2024/q3/meeting-notes-quarterly-review-final.pdf?download=1" \
  "npm run build -- --release" \
  "会議は木曜日の14時に変更になりました"
popup_picture ja
quit_from_menu
rm -f "$pins"
note "pictures in $pictures"
note "passed"
