# Sourced after lib.sh by the tests that look at what the user sees:
#   script.sh CLIPVANE_EXE PROBE_EXE PROBE_UI_EXE [...]
# clipvane_probe_ui, pictures of the screen, and starts of the program in a
# given locale that leave the pins file alone.

if [ $# -lt 3 ] || [ ! -f "$3" ]; then
  echo "usage: $0 CLIPVANE_EXE PROBE_EXE PROBE_UI_EXE" >&2
  exit 2
fi
probe_ui_exe=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")

readonly EN_ENV="LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8"
readonly JA_ENV="LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8"

# run_ui ARGS...: like run_probe, with clipvane_probe_ui; output in $ui_out.
ui_out=
run_ui() {
  local status=0
  run_tool "$probe_ui_exe" "$@" || status=$?
  ui_out=$tool_out
  return "$status"
}

ui() {
  run_ui "$@" || fail "probe_ui $* (status $?): $ui_out"
}

# start_in_locale NAME "VAR=VALUE ..." : clipvane.exe with these variables in
# its environment alone (and no LC_ALL from ours unless given), up to its tray
# icon. The pins file is left as it is.
start_in_locale() {
  local name=$1 vars
  read -r -a vars <<<"$2"
  env -u LC_ALL "${vars[@]}" wine "$clipvane_exe" >"$work/$name.log" 2>&1 </dev/null &
  started=$!
  started_pids+=("$started")
  clipvane_pid=$started
  probe wait-mutex "$MUTEX" "$LIMIT_MS"
  run_probe wait-tray-icons 1 "$LIMIT_MS" || fail "no tray icon ($name): $probe_out"
  running "$clipvane_pid" || fail "clipvane.exe ended during start-up ($name)"
}

quit_from_menu() {
  menu_keys Up Return
  wait_exit "$clipvane_pid"
  [ "$exit_status" -eq 0 ] || fail "exit status after quit: $exit_status"
  run_probe wait-tray-icons 0 "$LIMIT_MS" || fail "the icon stayed after quit: $probe_out"
}

# window_rect CLASS: left top right bottom of the shown window, in $rect_*.
window_rect() {
  probe window-rect "$1"
  read -r rect_left rect_top rect_right rect_bottom <<<"$probe_out"
}

# shot_stable FILE LEFT TOP WIDTH HEIGHT: that part of the screen once three
# pictures in a row are the same (Wine paints a new window a moment after it
# comes to the front), and not of one colour.
shot_stable() {
  local file=$1 geometry="$4x$5+$2+$3" i same=0
  : >"$work/shot-prev.rgb"
  for ((i = 0; i < 200; i++)); do
    import -display "$DISPLAY" -window root "$work/shot-now.png" 2>>"$work/import.log" || true
    convert "$work/shot-now.png" -crop "$geometry" +repage "$work/shot-crop.png" 2>>"$work/import.log" || true
    convert "$work/shot-crop.png" rgb:"$work/shot-now.rgb" 2>>"$work/import.log" || true
    if [ -s "$work/shot-now.rgb" ] && cmp -s "$work/shot-now.rgb" "$work/shot-prev.rgb"; then
      same=$((same + 1))
    else
      same=0
    fi
    mv "$work/shot-now.rgb" "$work/shot-prev.rgb"
    if [ "$same" -ge 2 ] && [ "$(convert "$work/shot-crop.png" -format %k info:)" -gt 1 ]; then
      mv "$work/shot-crop.png" "$file"
      return 0
    fi
  done
  fail "the screen at $geometry did not settle"
}

# shot_window CLASS FILE [MARGIN]: the shown window of CLASS with a margin.
shot_window() {
  local margin=${3:-0}
  window_rect "$1"
  local left=$((rect_left - margin)) top=$((rect_top - margin))
  local right=$((rect_right + margin)) bottom=$((rect_bottom + margin))
  [ "$left" -ge 0 ] || left=0
  [ "$top" -ge 0 ] || top=0
  [ "$right" -le 1024 ] || right=1024
  [ "$bottom" -le 768 ] || bottom=768
  shot_stable "$2" "$left" "$top" $((right - left)) $((bottom - top))
}

# Wine's drive Z: is the Unix root.
windows_path() {
  local path=$1
  printf 'Z:%s' "${path//\//\\}"
}

# tofu_free PICTURE: no box of a missing glyph in it (see probe_ui.cpp).
tofu_free() {
  convert "$1" -type TrueColor -compress None BMP3:"$work/tofu.bmp" || fail "cannot convert $1"
  run_ui tofu "$(windows_path "$work/tofu.bmp")" 7
}

# differ A B: the two pictures are not the same (sizes may differ).
differ() {
  convert "$1" rgb:"$work/differ-a.rgb" && convert "$2" rgb:"$work/differ-b.rgb" || fail "cannot read $1 or $2"
  [ "$(identify -format %wx%h "$1")" != "$(identify -format %wx%h "$2")" ] && return 0
  ! cmp -s "$work/differ-a.rgb" "$work/differ-b.rgb"
}

# The tray menu's autostart entry reads the Run value: without it, OFF.
no_run_value() {
  timeout -k 5 60 wine reg delete "$RUN_KEY" /v "$TITLE" /f >"$work/reg.out" 2>&1 </dev/null || true
  timeout -k 5 60 wine reg query "$RUN_KEY" /v "$TITLE" >"$work/reg.out" 2>&1 </dev/null \
    && fail "the Run value is still there"
  return 0
}
