#!/usr/bin/env bash
# A user whose Windows regional format is Japanese meets a Japanese program:
# the start-up balloon, the tray icon's tooltip, the popup, the tray menu and
# the message box of a taken hotkey; an English user meets the same in English.
#
# Qt draws the popup and the menu itself, and under Wine their accessible
# objects hardly reach another process: MSAA's client object has no children,
# and UI Automation gives the window's own element, named by Qt, and nothing
# below it. So they are compared as pictures: Japanese against English in the
# same fonts, which must differ, and with no box of a missing glyph in either.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

pictures=$out_dir
copied="Shopping list 2024"
# English words with the Japanese system fonts: the pictures then differ only
# where the words do.
readonly EN_SAME_FONTS="LANG=en_US.UTF-8 LC_MESSAGES=en_US.UTF-8 LC_CTYPE=ja_JP.UTF-8"

balloon_en="KOVA Clipvane is running
Press Ctrl + Shift + V to show history"
tooltip_en="KOVA Clipvane — Press Ctrl + Shift + V to show history"
balloon_ja="KOVA Clipvane が起動しました
Ctrl + Shift + V で履歴を表示"
tooltip_ja="KOVA Clipvane — Ctrl + Shift + V で履歴を表示"
box_ja="title: $TITLE
copied:
---------------------------
$TITLE
---------------------------
Ctrl+Shift+V の登録に失敗しました。
他のアプリが同じショートカットを使用している可能性があります。
---------------------------
OK   
---------------------------"
# What Qt's accessible objects would name, should a Wine pass them on.
names_en=("Clipboard history is empty" "History (1)" "Clear clipboard history"
  "Show clipboard history" "Start with Windows: OFF" "KOVA TALO" "Quit")
names_ja=("コピー履歴はありません" "履歴 (1)" "通常履歴をすべて削除"
  "履歴を表示" "Windows起動時に自動起動：OFF" "KOVA TALO" "終了")

accessible_noted=
# accessible_names CLASS LANGUAGE NAME...: the window's accessible objects,
# when there are any beyond the client object, carry these names.
accessible_names() {
  local class=$1 language=$2
  shift 2
  run_probe accessible "$class" "$LIMIT_MS" || { note "$language: no accessible object: $out"; return; }
  if ! grep -q '^[1-9]' <<<"$out"; then
    [ -n "$accessible_noted" ] || note "Qt's windows have no accessible children here: pictures only"
    accessible_noted=yes
    return
  fi
  local name
  for name in "$@"; do
    grep -qF " $name" <<<"$out" || fail "$language: no accessible object named [$name]:
$out"
  done
}

# uia_element CLASS LANGUAGE EXPECTED: the window's UI Automation element, as a
# screen reader in another process gets it, is EXPECTED ("TYPE FOCUS FRAMEWORK
# NAME", the probe's uia verb without the description).
# WORKAROUND: Wine 8 cannot navigate from that element to its children across
# processes: UiaNavigate never returns, and the program stops answering input
# for a minute or more. Only the element itself is read.
uia_element() {
  run_probe uia "$1" "$LIMIT_MS" || fail "$2: no UI Automation element: $out"
  [ "$(cut -d ' ' -f 2- <<<"${out%%$'\t'*}")" = "$3" ] || fail "$2: UI Automation element of $1: [$out], not [$3]"
}

# hover_tooltip TEXT: the pointer onto the icon shows its tooltip.
# WORKAROUND: a move that Wine's taskbar missed (it happens as the balloon goes)
# is made again, every 10 s.
hover_tooltip() {
  xdotool mousemove 600 400
  xdotool mousemove $tray_point
  run_probe wait-window-text "$TOOLTIP_CLASS" "hex:$(hex "$1")" 10000
}

# look LANGUAGE ENV BALLOON TOOLTIP NAMES...: one run of the program.
look() {
  local language=$1 env=$2 balloon=$3 tooltip=$4
  shift 4
  note "$language"
  start_clipvane --keep-pins $env
  run_probe wait-window-text "$TOOLTIP_CLASS" "hex:$(hex "$balloon")" "$LIMIT_MS" || fail "$language balloon: $out"
  tray_icon_point
  tray_point=$out
  wait_for hover_tooltip "$tooltip" || fail "$language tooltip: $out"
  xdotool mousemove 600 400
  run_probe wait-no-window-text "$TOOLTIP_CLASS" "hex:$(hex "$tooltip")" "$LIMIT_MS" || fail "$language: the tooltip stayed"

  focus_notepad
  xdotool mousemove 300 150
  open_popup
  shot_window "$POPUP_CLASS" "$pictures/$language-empty.png"
  accessible_names "$POPUP_CLASS" "$language" "$1"
  # A window (50032) with the keyboard focus, named by Qt.
  uia_element "$POPUP_CLASS" "$language" "50032 1 Qt $TITLE"
  close_popup

  focus_notepad
  probe set-text "$copied"
  xdotool mousemove 300 150
  open_popup
  shot_window "$POPUP_CLASS" "$pictures/$language-history.png"
  accessible_names "$POPUP_CLASS" "$language" "$2" "$3"
  close_popup

  wait_no_tooltips
  xdotool mousemove $tray_point click 3
  run_probe wait-foreground "$MENU_CLASS" "$LIMIT_MS" || fail "the tray menu did not open: $out"
  # Off the icon and off the menu: no entry lit, and the icon's tooltip goes.
  xdotool mousemove 600 400
  run_probe wait-no-window-text "$TOOLTIP_CLASS" "hex:$(hex "$tooltip")" "$LIMIT_MS" || fail "$language: the tooltip stayed"
  shot_window "$MENU_CLASS" "$pictures/$language-menu.png"
  accessible_names "$MENU_CLASS" "$language" "$4" "$3" "$5" "$6" "$7"
  uia_element "$MENU_CLASS" "$language" "50032 1 Qt $TITLE"
  close_tray_menu
}

expect_clean_desktop
rm -f "$(pins_file)"
no_run_value
start_notepad

look en "$EN_SAME_FONTS" "$balloon_en" "$tooltip_en" "${names_en[@]}"

# The check below finds the box of a missing glyph: shown one (U+E000, a
# private-use character no font here has), it must say so.
focus_notepad
probe set-text "hex:$(hex "box ")ee8080"
xdotool mousemove 300 150
open_popup
shot_window "$POPUP_CLASS" "$pictures/missing-glyph.png"
tofu_status=0
tofu_free "$pictures/missing-glyph.png" || tofu_status=$?
[ "$tofu_status" -eq 1 ] || fail "the box of a missing glyph was not found (status $tofu_status): $out"
close_popup
quit_from_menu

look ja "$JA_ENV" "$balloon_ja" "$tooltip_ja" "${names_ja[@]}"
quit_from_menu

for part in empty history menu; do
  differ "$pictures/en-$part.png" "$pictures/ja-$part.png" || fail "the $part pictures are the same in English and Japanese"
  for language in en ja; do
    tofu_free "$pictures/$language-$part.png" || fail "boxes of missing glyphs in $language-$part.png: $out"
  done
done

note "message box"
hold_hotkey
start_with_env clipvane "$JA_ENV" "$clipvane_exe"
run_probe messagebox-text "$BOX_CLASS" "$LIMIT_MS" || fail "no message box: $out"
[ "$out" = "$box_ja" ] || fail "message box:
$out"
probe messagebox-ok "$TITLE" "$LIMIT_MS"
expect_exit clipvane 1 "after the box"
stop holder
note "passed"
