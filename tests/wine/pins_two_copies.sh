#!/usr/bin/env bash
# Two copies of the program share one roaming folder, as two Windows sessions
# of one user do (or two machines of a roaming profile), and pin in turn: each
# save adds its own change to what the other wrote, each popup shows what the
# other pinned, an unpin in one copy removes the other's pin, and after both
# quit the file holds every pin of both. One Wine runs one copy (the mutex), so
# the second copy runs in a second Wine prefix with a display of its own, whose
# APPDATA is the first one's roaming folder.
# WORKAROUND: Wine sets APPDATA from the registry's Volatile Environment over
# the one it is started with, so the second prefix's registry names the folder.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

pins=$(pins_file)
roaming=$(dirname "$(dirname "$pins")")

# as_written TEXT...: the hex of the file the program writes for these pins.
as_written() {
  local body= text crlf=$'\r\n'
  for text in "$@"; do
    body+="${body:+,$crlf}  \"$text\""
  done
  hex "[$crlf$body$crlf]"
}
expect_pins() {
  local want
  want=$(as_written "$@")
  wait_for file_is "$pins" "$want" || fail "pins.json: $(od -c "$pins" 2>&1), expected: $*"
}

expect_clean_desktop
wine_env_save "$work/env-a"

note "a second Wine, with a display and desktop of its own"
b_xvfb=
stop_second_wine() {
  wine_env_load "$work/env-b" || return 0
  wine_env_xvfb=$b_xvfb
  wine_env_stop
  rm -rf "$work/prefix-b"
  wine_env_load "$work/env-a"
}
at_exit stop_second_wine
unset CLIPVANE_KEEP_DISPLAY
CLIPVANE_DISPLAY_FROM=$((${DISPLAY#:} + 1)) wine_env_start "$work/prefix-b" >"$work/env-b.log" 2>&1 \
  || fail "no second Wine: $(cat "$work/env-b.log")"
b_xvfb=$wine_env_xvfb
wine_env_xvfb=
wine_env_save "$work/env-b"
kit_reg add 'HKCU\Volatile Environment' /v APPDATA /d "$(windows_path "$roaming")" /f \
  || fail "APPDATA of the second Wine: $(cat "$work/reg.out" "$work/reg.err")"
wine_env_load "$work/env-a"
note "$(grep -m 1 'Xvfb on display' "$work/env-b.log")"

# use_copy a|b: the kit's words act on that copy's Wine from here on; each
# copy keeps its own program, desktop keeper and their logs.
current=a
use_copy() {
  [ "$1" = "$current" ] && return 0
  local name
  for name in clipvane keeper; do
    if [ -n "${pids[$name]:-}" ]; then
      pids[${name}_$current]=${pids[$name]}
      unset "pids[$name]"
    fi
    [ ! -f "$work/$name.log" ] || mv "$work/$name.log" "$work/$name-$current.log"
    if [ -n "${pids[${name}_$1]:-}" ]; then
      pids[$name]=${pids[${name}_$1]}
      unset "pids[${name}_$1]"
    fi
    [ ! -f "$work/$name-$1.log" ] || mv "$work/$name-$1.log" "$work/$name.log"
  done
  wine_env_load "$work/env-$1"
  current=$1
}

# pin_in COPY TEXT: in that copy, TEXT copied and its row's pin button clicked:
# the text is the only one in that copy's history, so its row is the last one.
pin_in() {
  use_copy "$1"
  note "copy $1 pins $2"
  probe set-text "hex:$(hex "$2")"
  xdotool mousemove 200 200
  open_popup
  click_pin last
  run_probe wait-no-window "$POPUP_CLASS" "$LIMIT_MS" || fail "copy $1: the popup stayed after the pin click"
}

mkdir -p "$(dirname "$pins")"
rm -f "$pins".*
printf '["base"]' >"$pins"
note "copy a starts"
start_clipvane --keep-pins
use_copy b
expect_clean_desktop
note "copy b starts"
start_clipvane --keep-pins

pin_in a a1
expect_pins base a1
pin_in b b1
expect_pins base a1 b1
pin_in a a2
expect_pins base a1 b1 a2
pin_in b b2
expect_pins base a1 b1 a2 b2

note "copy a unpins b1, which copy b pinned"
use_copy a
xdotool mousemove 200 200
open_popup
click_pin 3
run_probe wait-no-window "$POPUP_CLASS" "$LIMIT_MS" || fail "the popup stayed after the unpin click"
expect_pins base a1 a2 b2

note "copy b, which has not looked since, quits first; then copy a"
use_copy b
quit_from_menu
expect_pins base a1 a2 b2
use_copy a
quit_from_menu
expect_pins base a1 a2 b2
[ "$(ls -A "$(dirname "$pins")")" = pins.json ] || fail "beside pins.json: $(ls -A "$(dirname "$pins")" | tr '\n' ' ')"
note "passed"
