#!/usr/bin/env bash
# Coming through the tray, with notepad used before and wordpad in front: the
# hotkey pressed while the tray menu is open closes the menu, so the popup
# takes the digit, and the paste goes into wordpad, where the user was, not
# into notepad, the window of the earlier hotkey; the menu's show entry pastes
# into wordpad too, and notepad is left as it was.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

first="tray paste one"
second="tray paste two"
start_with_notepad
probe set-text "$second"
settle_capture
probe set-text "$first"
settle_capture
paste_digit 1 "$first"  # notepad: the window of an earlier hotkey

# Wine reports no foreground change to the program, which looks at the window
# in front four times a second instead: the menu opens well after wordpad
# came to the front. With the menu open, the menu is in front.
start_wordpad
open_tray_menu
probe keys ctrl+shift+v
run_probe wait-foreground "$POPUP_CLASS" "$LIMIT_MS" || fail "the hotkey did not open the popup over the menu: $out"
run_probe wait-no-window "$MENU_CLASS" "$LIMIT_MS" || fail "the tray menu stayed open behind the popup"
probe keys 1
run_probe wait-wordpad-text "hex:$(hex "$first")" "$LIMIT_MS" || fail "the digit after the hotkey over the menu: $out"
run_probe wait-foreground WORDPADTOP "$LIMIT_MS" || fail "wordpad is not in front after the paste: $out"
probe notepad-text
[ "$out" = "$first" ] || fail "notepad changed: [$out], expected [$first]"

# WINE: on Windows a click on the notification area brings the taskbar to the
# front on its way to the menu, and the entry finds it there as the menu
# closes; under Wine neither the click on the icon nor one on the taskbar does,
# and wordpad is in front again once the menu has closed, so this part holds
# without the program's following of the front (the native tests hold the
# taskbar's case).
open_tray_menu
probe keys Down Return
run_probe wait-no-window "$MENU_CLASS" "$LIMIT_MS" || fail "the tray menu stayed open after its show entry"
run_probe wait-foreground "$POPUP_CLASS" "$LIMIT_MS" || fail "the show entry did not open the popup: $out"
probe keys 2
run_probe wait-wordpad-text "hex:$(hex "$first$second")" "$LIMIT_MS" || fail "the show entry's paste: $out"
run_probe wait-foreground WORDPADTOP "$LIMIT_MS" || fail "wordpad is not in front after the paste: $out"
probe notepad-text
[ "$out" = "$first" ] || fail "notepad changed: [$out], expected [$first]"

quit_from_menu
note "passed"
