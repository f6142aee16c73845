# The whole-program test kit, sourced by every test in this folder:
#
#   . "$(dirname "$0")/lib.sh"
#   wine_test_init "$@" [--fresh-prefix] [--log-pixels DPI] [--windows-version NAME]
#
# The words, each defined with its comment below:
#   outcome   note TEXT | fail TEXT (ends the test) | at_exit COMMAND...
#   waiting   wait_for [--limit MS] COMMAND... (polls COMMAND until it succeeds); the
#             probe's wait-* verbs poll inside the probe. Never a fixed sleep.
#   probe     probe VERB ARGS... fails the test on a no; run_probe VERB ARGS... returns
#             the probe's status. Either leaves the probe's output in $out.
#             `wine "$probe_exe" help` lists the verbs.
#   programs  start NAME COMMAND... | start_with_env NAME "VAR=VALUE..." COMMAND...
#             pid NAME | running NAME | not_running NAME | stop NAME | forget NAME
#             wait_exit NAME | expect_exit NAME STATUS [WHAT]
#             log_has NAME PATTERN | log_has_or_ended NAME PATTERN | wait_log NAME PATTERN
#   program   expect_clean_desktop | start_clipvane [--keep-pins] [VAR=VALUE...]
#             expect_second_start_ends WHAT | quit_from_menu | pins_file | write_pins TEXT...
#             hold_hotkey
#   notepad   start_notepad | focus_notepad | start_with_notepad (the usual opening)
#   wordpad   start_wordpad (a second editor, its text read by the probe's wordpad-text)
#   target    start_paste_target | focus_paste_target | wait_paste N: for big data,
#             a window of the probe's that reports each paste by length and digest
#   popup     open_popup | close_popup | settle_capture | paste_digit N TEXT | click_pin ROW|last
#             hover_row_1 | row_tooltip_came (a row's tooltip, in $ROW_TOOLTIP_CLASS)
#             row_1_point | thumbnail_point INDEX COUNT | popup_px N; where the popup's
#             parts are: $POPUP_MARGIN $POPUP_ROW_X $POPUP_PIN_COLUMN $POPUP_SCROLL_BAR
#             $POPUP_BAR_COLUMN (the only place the tests know its pixels)
#   tray      tray_icon_point | wait_no_tooltips | open_tray_menu | close_tray_menu
#             menu_keys KEY...
#   pictures  shot_stable FILE L T W H | shot_window CLASS FILE [MARGIN] | tofu_free PICTURE
#             differ A B
#   data      hex TEXT | file_hex FILE | file_is FILE HEX | windows_path PATH
#   registry  reg_value_exists KEY NAME | reg_key_exists KEY | reg_read KEY NAME
#             reg_set KEY NAME TYPE DATA | reg_delete KEY NAME | no_run_value
#   system    windows_version | processes_of WINDOWS_PATH
#   run       stop_environment (the fixture's clean-up)
# Values: $clipvane_exe $probe_exe $out_dir (kept after the test when ctest gives
# --out) $work (removed after a pass); $POPUP_CLASS $MENU_CLASS $BOX_CLASS $TOOLTIP_CLASS
# $ROW_TOOLTIP_CLASS; $MUTEX $TITLE
# $RUN_KEY $STARTUP_APPROVED_KEY $DISABLED_MARK $LIMIT_MS; $EN_ENV $JA_ENV.
#
# A word that can fail the test is never used inside $(...), where its exit would
# end only the subshell: results come back in $out instead. A pure query prints.
# A negative check ("nothing was pasted") first waits for a later positive event
# (the next paste arrives), then looks: never a fixed wait for something not to happen.
#
# The tests run inside the environment of scripts/wine-env.sh (wine_env_start):
# one private X display, a prefix whose programs all share one virtual desktop
# with its taskbar, and a wineserver kept alive. scripts/test.sh starts it before
# ctest; a test run alone by ctest finds it in the --environment file, which the
# wine_desktop fixture's set-up writes, starting the environment when there is
# none, and its clean-up ends (stop_environment). Wine's output always goes to
# files, never to a pipe (its services inherit the pipe and keep it open).
set -u

kit_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$kit_root/scripts/wine-env.sh"
test_name=$(basename "$0" .sh)
readonly MUTEX=KOVA_Clipvane_SingleInstance_v1
readonly TITLE="KOVA Clipvane"
readonly TOOLTIP_CLASS=tooltips_class32
readonly RUN_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
# Startup apps' marks, one per Run value name: an odd first byte disables it.
readonly STARTUP_APPROVED_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run'
# As Task Manager marks a Run value the user disabled.
readonly DISABLED_MARK=030000004a7c3f1e9bd5d901
readonly LIMIT_MS=60000
readonly EN_ENV="LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8"
readonly JA_ENV="LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8"

# The open popup where the tests reach into it, in pixels at 100 % from its
# window's edges, as popup/clipboard_popup.cpp lays it out; every test takes
# them from here (popup_px scales them), so a change of the layout is mended
# here alone.
readonly POPUP_MARGIN=10           # around the content: the image grid spans the width inside it
readonly POPUP_HEADING=28          # a section's heading with the space below it, above its first row
readonly POPUP_ROW_HEIGHT=38       # a text row of one line
readonly POPUP_THUMBNAIL_HEIGHT=92 # a thumbnail's button
readonly POPUP_GRID_SPACING=6      # between two thumbnails of a row
readonly POPUP_ROW_X=125           # from the left edge: inside every text row's button, at any width
readonly POPUP_PIN_COLUMN=18       # from the right edge: down the pin buttons, right of their glyphs
readonly POPUP_SCROLL_BAR=17       # its width, at the right edge, when the popup scrolls
readonly POPUP_BAR_COLUMN=4        # from the right edge: down the scroll bar (its thumb and arrows)

out=
work=
out_dir=
clipvane_exe=
probe_exe=
declare -A pids=()
kit_exit_hooks=()
kit_fresh_prefix=
kit_log_pixels=96
kit_environment_file=
kit_started_environment=

note() { echo "[$test_name] $*"; }

fail() {
  note "FAIL: $*"
  exit 1
}

# wine_test_init ARGS...: the one set-up call. The registration in
# CMakeLists.txt passes --program EXE --probe EXE --qt-version X.Y.Z --out DIR;
# a test adds what it needs:
#   --fresh-prefix   a Wine prefix, X display and desktop of its own, made now
#                    and removed at the end (8-15 s)
#   --log-pixels DPI with it, Wine's display scaling (96, 144, 192); the desktop
#                    grows with it, so that its logical size stays 1024x768
#   --windows-version NAME  with it, the Windows the prefix reports, as winecfg
#                    names it (win10). WORKAROUND: a new Wine prefix says
#                    Windows 7, which a program that needs 10 refuses.
#   --environment FILE  (the registration) the run's shared environment, read
#                    when this shell is not in one
#   --start-environment PREFIX  (the fixture's set-up) starts that environment
#                    in PREFIX when there is none, and writes FILE
# Anything else is left in the array $test_args for the script.
test_args=()
wine_test_init() {
  local fresh= log_pixels= qt_version= windows_version= start_prefix=
  while [ $# -gt 0 ]; do
    case $1 in
      --program) clipvane_exe=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift 2 ;;
      --probe) probe_exe=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift 2 ;;
      --qt-version) qt_version=$2; shift 2 ;;
      --out) out_dir=$2; shift 2 ;;
      --fresh-prefix) fresh=yes; shift ;;
      --log-pixels) log_pixels=$2; shift 2 ;;
      --windows-version) windows_version=$2; shift 2 ;;
      --environment) kit_environment_file=$2; shift 2 ;;
      --start-environment) start_prefix=$2; shift 2 ;;
      *) test_args+=("$1"); shift ;;
    esac
  done
  [ -n "$probe_exe" ] && [ -f "$probe_exe" ] || { echo "$0: --probe PROBE_EXE is missing" >&2; exit 2; }
  if [ -n "$clipvane_exe" ] && [ ! -f "$clipvane_exe" ]; then
    echo "$0: no program at $clipvane_exe" >&2
    exit 2
  fi
  # Qt names its window classes after its version: "Qt" and the digits of 6.4.2.
  # The popup is a tool window, the tray menu a popup with a drop shadow, and a
  # message box a dialog with an icon.
  if [ -n "$qt_version" ]; then
    local qt=Qt${qt_version//./}
    POPUP_CLASS=${qt}QWindowToolSaveBits
    MENU_CLASS=${qt}QWindowPopupDropShadowSaveBits
    BOX_CLASS=${qt}QWindowIcon
    ROW_TOOLTIP_CLASS=${qt}QWindowToolTipDropShadowSaveBits
  fi
  work=$(mktemp -d "${TMPDIR:-/tmp}/clipvane-wine.XXXXXX")
  [ -n "$out_dir" ] || out_dir=$work/out
  mkdir -p "$out_dir"
  trap kit_cleanup EXIT
  trap 'exit 130' INT TERM

  kit_join_environment "$start_prefix"
  if [ -n "$fresh" ]; then
    kit_fresh_prefix=$work/prefix
    local size=1024x768
    if [ -n "$log_pixels" ]; then
      size=$((1024 * log_pixels / 96))x$((768 * log_pixels / 96))
    fi
    unset CLIPVANE_KEEP_DISPLAY
    kit_log_pixels=${log_pixels:-96}
    note "a fresh Wine prefix, desktop $size${log_pixels:+ at $log_pixels dpi}${windows_version:+, $windows_version}"
    CLIPVANE_DESKTOP_SIZE=$size CLIPVANE_LOG_PIXELS=$log_pixels CLIPVANE_WINDOWS_VERSION=$windows_version \
      wine_env_start "$kit_fresh_prefix" || fail "no fresh Wine prefix"
  elif [ -n "$log_pixels$windows_version" ]; then
    echo "$0: --log-pixels and --windows-version need --fresh-prefix" >&2
    exit 2
  fi
  if ! wine_env_ready; then
    echo "no Wine environment: run inside scripts/test.sh's, or by ctest, whose wine_desktop fixture starts one" >&2
    exit 2
  fi
}

# kit_join_environment [PREFIX]: this shell's environment when it is in one (the
# test command's), else the one the set-up saved in $kit_environment_file; with
# PREFIX (the set-up), one started there when there is neither, and saved.
kit_join_environment() {
  local start_prefix=$1
  if ! wine_env_ready && [ -n "$kit_environment_file" ]; then
    wine_env_load "$kit_environment_file"
  fi
  [ -n "$start_prefix" ] || return 0
  [ -n "$kit_environment_file" ] || fail "--start-environment needs --environment FILE"
  if ! wine_env_ready; then
    unset CLIPVANE_KEEP_DISPLAY
    note "no Wine environment yet: starting one in $start_prefix"
    wine_env_start "$start_prefix" || { wine_env_stop; fail "could not start the Wine environment"; }
    kit_started_environment=yes
  fi
  wine_env_save "$kit_environment_file"
  echo "kit_started_environment=$kit_started_environment" >>"$kit_environment_file"
}

# stop_environment: the environment the set-up started ends and its file goes;
# one it found running is left to whoever started it.
kit_xvfb_gone() { [ "$(cat "/proc/$1/comm" 2>/dev/null)" != Xvfb ]; }
stop_environment() {
  [ -n "$kit_environment_file" ] && [ -f "$kit_environment_file" ] || return 0
  wine_env_load "$kit_environment_file"
  if [ "$kit_started_environment" = yes ]; then
    note "stopping the Wine environment on $DISPLAY"
    wine_env_stop
    if [ -n "$wine_env_saved_xvfb" ] && ! kit_xvfb_gone "$wine_env_saved_xvfb"; then
      kill "$wine_env_saved_xvfb" 2>/dev/null
      wait_for kit_xvfb_gone "$wine_env_saved_xvfb" || note "warning: Xvfb $wine_env_saved_xvfb outlived its kill"
    fi
  fi
  rm -f "$kit_environment_file"
}

# at_exit COMMAND...: run when the test ends, pass or fail, after its programs
# have been stopped; the last registered runs first.
at_exit() { kit_exit_hooks+=("$(printf '%q ' "$@")"); }

kit_cleanup() {
  local status=$?
  trap - EXIT INT TERM
  # Only in an environment the kit made: never Wine's default prefix.
  if [ "$status" -ne 0 ] && wine_env_ready; then
    # What the desktop looked like when the test gave up.
    import -window root "$work/screen.png" >/dev/null 2>&1 || true
    run_probe focus-info && note "$out"
    run_probe get-text && note "clipboard: [${out:0:200}]$([ ${#out} -le 200 ] || echo "… (${#out} characters)")"
  fi
  local name started=${#pids[@]}
  for name in "${!pids[@]}"; do
    kill -9 "${pids[$name]}" 2>/dev/null || true
  done
  for name in "${!pids[@]}"; do
    wait "${pids[$name]}" 2>/dev/null || true
  done
  # Leave the shared desktop as the next test expects it: no instance, hotkey free.
  if [ "$started" -gt 0 ] && [ -z "$kit_fresh_prefix" ]; then
    run_probe wait-no-mutex "$MUTEX" 20000 || note "warning: the mutex outlived its processes"
    run_probe wait-hotkey-free 20000 || note "warning: Ctrl+Shift+V stayed taken"
  fi
  local i
  for ((i = ${#kit_exit_hooks[@]} - 1; i >= 0; i--)); do
    eval "${kit_exit_hooks[$i]}" || note "warning: at_exit ${kit_exit_hooks[$i]}failed"
  done
  if [ -n "$kit_fresh_prefix" ]; then
    wine_env_stop
    rm -rf "$kit_fresh_prefix"
  fi
  if [ "$status" -ne 0 ]; then
    note "FAILED; logs in $work"
    local f
    for f in "$work"/*.log; do
      [ -s "$f" ] && { echo "--- $(basename "$f")"; tail -n 20 "$f"; }
    done
  else
    rm -rf "$work"
  fi
  exit "$status"
}

# Milliseconds since the epoch, without a subshell (EPOCHREALTIME's decimal
# point follows the locale, so every non-digit goes).
now_ms=0
kit_now() {
  local t=${EPOCHREALTIME//[!0-9]/}
  now_ms=$((10#$t / 1000))
}

# wait_for [--limit MS] COMMAND...: runs COMMAND every 0.1 s until it succeeds
# (status 0), or returns 1 once MS (default $LIMIT_MS) have passed. COMMAND runs
# in this shell, so it may keep state between tries.
wait_for() {
  local limit=$LIMIT_MS
  if [ "$1" = --limit ]; then
    limit=$2
    shift 2
  fi
  kit_now
  local end=$((now_ms + limit))
  while ! "$@"; do
    kit_now
    [ "$now_ms" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# Texts travel to the probe as hex of their UTF-8 bytes, whatever the locale.
hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }
file_hex() { od -An -v -tx1 "$1" 2>/dev/null | tr -d ' \n'; }
# file_is FILE HEX: the file holds exactly these bytes.
file_is() { [ "$(file_hex "$1")" = "$2" ]; }

# Wine's drive Z: is the Unix root.
windows_path() {
  local path=$1
  printf 'Z:%s' "${path//\//\\}"
}

# run_probe VERB ARGS...: one run of the probe; its stdout, CRs removed, is in
# $out, and its status is returned.
# WORKAROUND: Wine can end a starting or running probe early with no output.
# The probe marks on stderr when its work begins and ends, so that a "no" is
# told from such a run: one that never began is repeated, and so is one cut
# short that only looked. One that may have acted in part (keys, a click on
# OK: the probe says "begun, not repeatable") is not repeated: it fails.
run_probe() {
  local status attempt log=$work/probe-stderr.log began
  for attempt in 1 2 3 4 5; do
    status=0
    began=$SECONDS
    timeout -k 5 $((LIMIT_MS / 1000 + 60)) wine "$probe_exe" "$@" >"$work/probe.out" 2>"$work/probe.err" </dev/null \
      || status=$?
    cat "$work/probe.err" >>"$log"
    out=$(tr -d '\r' <"$work/probe.out")
    grep -q '^probe done' "$work/probe.err" && return "$status"
    note "probe $1 ended early: status $status after $((SECONDS - began)) s (attempt $attempt)"
    [ "$status" -ne 0 ] || status=1
    [ "$status" -eq 124 ] || [ "$status" -eq 137 ] && return "$status"
    grep -q '^probe begun, not repeatable' "$work/probe.err" && return "$status"
  done
  return "$status"
}

probe() {
  run_probe "$@" || fail "probe $* (status $?): $out"
}

# start NAME COMMAND...: a Wine program in the background, a child of this
# script; its output is appended to $work/NAME.log and its Unix pid (that of the
# Windows process itself) is `pid NAME`. Every program started is killed when
# the test ends.
start() {
  local name=$1
  shift
  wine "$@" >>"$work/$name.log" 2>&1 </dev/null &
  pids[$name]=$!
}

# start_with_env NAME "VAR=VALUE ..." COMMAND...: the same, with these variables
# in its environment alone (and no LC_ALL from ours unless given).
start_with_env() {
  local name=$1 vars
  read -r -a vars <<<"$2"
  shift 2
  env -u LC_ALL "${vars[@]}" wine "$@" >>"$work/$name.log" 2>&1 </dev/null &
  pids[$name]=$!
}

pid() { echo "${pids[$1]}"; }

# A child that has ended but not been waited for is a zombie: it still exists.
kit_pid_running() {
  [ -r "/proc/$1/stat" ] && [ "$(sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)" != Z ]
}
running() { [ -n "${pids[$1]:-}" ] && kit_pid_running "${pids[$1]}"; }
not_running() { ! running "$1"; }

# forget NAME: the program outlives the test (the desktop keeper of the run).
forget() { unset "pids[$1]"; }

# wait_exit NAME: the program ends within the limit; its status is in $out.
# Bash's report of a killed job goes to stderr: not wanted here.
wait_exit() {
  wait_for not_running "$1" || fail "$1 ($(pid "$1")) did not end within $((LIMIT_MS / 1000)) s"
  out=0
  wait "${pids[$1]}" 2>/dev/null || out=$?
  forget "$1"
}

# expect_exit NAME STATUS [WHAT]: it ends, with this status.
expect_exit() {
  wait_exit "$1"
  [ "$out" -eq "$2" ] || fail "exit status of $1${3:+ $3}: $out, expected $2"
}

# expect_second_start_ends WHAT: clipvane.exe started while the first instance
# runs ends at once with status 0.
# WORKAROUND: under load Wine can end a starting program with status 1 before
# any of ours runs, saying nothing (every status 1 of ours says why, on stderr
# or in a message box). Such a start is made once more, and noted.
expect_second_start_ends() {
  local attempt before
  for attempt in 1 2; do
    before=$(stat -c %s "$work/second.log" 2>/dev/null || echo 0)
    start second "$clipvane_exe"
    wait_exit second
    [ "$out" -eq 1 ] && [ "$attempt" -eq 1 ] \
      && [ "$(stat -c %s "$work/second.log" 2>/dev/null || echo 0)" -eq "$before" ] || break
    note "the second start $1 ended with status 1 and no word: started again"
  done
  [ "$out" -eq 0 ] || fail "exit status of the second start $1: $out, expected 0"
}

stop() {
  kill -9 "${pids[$1]}" 2>/dev/null || true
  wait_exit "$1"
}

# log_has NAME PATTERN: the program's log has a line matching PATTERN.
log_has() { grep -q -- "$2" "$work/$1.log" 2>/dev/null; }
# A line, or the program has ended: what wait_for waits for when it may never come.
log_has_or_ended() { log_has "$1" "$2" || not_running "$1"; }
# wait_log NAME PATTERN: waits until the line comes or the program ends; whether it came.
wait_log() { wait_for log_has_or_ended "$1" "$2"; log_has "$1" "$2"; }

# WORKAROUND: Wine ends a desktop a second after its last process has gone, and
# programs that start just then can find no taskbar, or end with status 1 as it
# goes. A keeper stays on the desktop for the whole test (ctest also keeps one
# for the whole run, see desktop.sh). A keeper that came too late for a dying
# desktop is on another one than a program started after it: then retry.
keep_desktop() {
  local attempt
  for attempt in 1 2 3 4 5; do
    start keeper "$probe_exe" keep-desktop 900000
    wait_for log_has_or_ended keeper '^desktop '
    if run_probe wait-taskbar 20000 && run_probe desktop-window \
        && [ "$out" = "$(grep -m 1 '^desktop ' "$work/keeper.log")" ] && running keeper; then
      return 0
    fi
    note "the desktop is not settled yet (attempt $attempt)"
    stop keeper
    : >"$work/keeper.log"
  done
  fail "no settled desktop with a taskbar"
}

# Nothing of an earlier run may be left: no instance, the hotkey free, no icon.
expect_clean_desktop() {
  keep_desktop
  run_probe wait-no-mutex "$MUTEX" "$LIMIT_MS" || fail "an instance is already running"
  run_probe wait-hotkey-free "$LIMIT_MS" || fail "Ctrl+Shift+V is taken before the test"
  run_probe wait-tray-icons 0 "$LIMIT_MS" || fail "tray icons before the test: $out"
}

pins_file() {
  echo "$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/KOVA Clipvane/pins.json"
}

# write_pins TEXT...: the pins file as the program writes it, holding these
# texts (no quotes or backslashes in them).
write_pins() {
  local pins first=1 text
  pins=$(pins_file)
  mkdir -p "$(dirname "$pins")"
  {
    printf '[\r\n'
    for text in "$@"; do
      [ "$first" = 1 ] || printf ',\r\n'
      printf '  "%s"' "$text"
      first=0
    done
    printf '\r\n]'
  } >"$pins"
}

# start_clipvane [--keep-pins] [VAR=VALUE...]: the program as NAME clipvane, with
# these variables in its environment alone, up to its tray icon: the tray icon is
# the last thing start-up makes, so once it is painted the clipboard is watched
# and the hotkey registered. Without --keep-pins the pins file is removed first.
start_clipvane() {
  if [ "${1:-}" = --keep-pins ]; then
    shift
  else
    rm -f "$(pins_file)"
  fi
  if [ $# -gt 0 ]; then
    start_with_env clipvane "$*" "$clipvane_exe"
  else
    start clipvane "$clipvane_exe"
  fi
  probe wait-mutex "$MUTEX" "$LIMIT_MS"
  run_probe wait-tray-icons 1 "$LIMIT_MS" || fail "no tray icon: $out"
  running clipvane || fail "clipvane.exe ended during start-up"
}

quit_from_menu() {
  menu_keys Up Return
  expect_exit clipvane 0 "after quit"
  run_probe wait-tray-icons 0 "$LIMIT_MS" || fail "the icon stayed after quit: $out"
}

# hold_hotkey: another program (NAME holder) takes Ctrl+Shift+V and keeps it.
hold_hotkey() {
  start holder "$probe_exe" hold-hotkey 240000
  wait_log holder '^held' || fail "the holder could not take the hotkey: $(cat "$work/holder.log")"
}

# WORKAROUND: by its path; "wine notepad" would run it as a process of its own,
# not a child.
start_notepad() {
  start notepad "$WINEPREFIX/drive_c/windows/system32/notepad.exe"
  run_probe wait-foreground Notepad "$LIMIT_MS" || fail "notepad did not come to the front: $out"
  probe notepad-clear
}

# A click into notepad's text area brings it to the front.
focus_notepad() {
  xdotool mousemove 200 200 click 1
  run_probe wait-foreground Notepad "$LIMIT_MS" || fail "notepad did not come to the front: $out"
}

# start_wordpad: Wine's wordpad (NAME wordpad) in front, over notepad, its
# document empty and its caret in it.
start_wordpad() {
  start wordpad "$WINEPREFIX/drive_c/Program Files/Windows NT/Accessories/wordpad.exe"
  run_probe wait-foreground WORDPADTOP "$LIMIT_MS" || fail "wordpad did not come to the front: $out"
  probe wait-wordpad-text '' "$LIMIT_MS"
}

# start_with_notepad: a clean desktop, the program up to its icon, notepad in
# front, and the pointer over notepad's text, where the popup will open.
start_with_notepad() {
  expect_clean_desktop
  start_clipvane
  start_notepad
  xdotool mousemove 200 200
}

# start_paste_target: the probe's paste target (NAME target) in front. Each
# Ctrl+V it gets adds a line to its log: "text LENGTH DIGEST", "image W H
# DIGEST" or "nothing" (compare with the probe's big-text-digest and
# gradient-digest).
start_paste_target() {
  start target "$probe_exe" paste-target 3600000
  wait_log target '^ready' || fail "no paste target"
  run_probe wait-foreground ClipvaneProbeTarget "$LIMIT_MS" || fail "the paste target did not come to the front: $out"
}

focus_paste_target() {
  xdotool mousemove 240 190 click 1
  run_probe wait-foreground ClipvaneProbeTarget "$LIMIT_MS" || fail "the paste target did not come to the front: $out"
}

# wait_paste N: the target has reported N pastes; the Nth report is in $out.
kit_pastes_at_least() { [ "$(grep -c -E '^(text|image|nothing)' "$work/target.log" 2>/dev/null)" -ge "$1" ]; }
wait_paste() {
  wait_for kit_pastes_at_least "$1" || fail "paste $1 did not reach the target: $(cat "$work/target.log")"
  out=$(grep -E '^(text|image|nothing)' "$work/target.log" | tr -d '\r' | sed -n "$1p")
}

# Keys come from the probe (see its keys verb).
open_popup() {
  probe keys ctrl+shift+v
  run_probe wait-foreground "$POPUP_CLASS" "$LIMIT_MS" || fail "the popup did not come to the front: $out"
}

close_popup() {
  probe keys Escape
  run_probe wait-no-window "$POPUP_CLASS" "$LIMIT_MS" || fail "Escape did not hide the popup"
}

# A notification carries no content: the program reads the clipboard when it
# is notified. The hotkey's message queues behind the notification, so once the
# popup is up the program has read what was set, and the next set may follow.
settle_capture() {
  open_popup
  close_popup
  focus_notepad
}

# paste_digit N TEXT: the popup's Nth text is pasted into an empty notepad.
paste_digit() {
  note "paste $1: $2"
  probe notepad-clear
  open_popup
  probe keys "$1"
  run_probe wait-notepad-text "hex:$(hex "$2")" "$LIMIT_MS" || fail "digit $1: expected [$2], $out"
  run_probe wait-foreground Notepad "$LIMIT_MS" || fail "notepad is not in front after the paste: $out"
}

# popup_px N: N of the popup's pixels at 100 % in the screen's pixels at this
# test's display scaling, rounded.
popup_px() { echo $((($1 * kit_log_pixels + 48) / 96)); }

# row_1_point: "X Y" in $out, inside the first text row of the open popup (of
# its first section, below the margin and the heading), left of its pin button.
row_1_point() {
  probe window-rect "$POPUP_CLASS"
  local left top
  read -r left top _ _ <<<"$out"
  out="$((left + $(popup_px "$POPUP_ROW_X"))) $((top + $(popup_px $((POPUP_MARGIN + POPUP_HEADING + POPUP_ROW_HEIGHT / 2)))))"
}

# thumbnail_point INDEX COUNT: "X Y" in $out, the middle of thumbnail INDEX (0
# for the newest) of COUNT, all in the first row of the open popup's image
# grid, which spans the popup's width inside its margins.
thumbnail_point() {
  local index=$1 count=$2 left top right
  probe window-rect "$POPUP_CLASS"
  read -r left top right _ <<<"$out"
  local margin spacing
  margin=$(popup_px "$POPUP_MARGIN") spacing=$(popup_px "$POPUP_GRID_SPACING")
  local cell=$(((right - left - 2 * margin - spacing * (count - 1)) / count))
  out="$((left + margin + index * (cell + spacing) + cell / 2))"
  out+=" $((top + $(popup_px $((POPUP_MARGIN + POPUP_HEADING + POPUP_THUMBNAIL_HEIGHT / 2)))))"
}

# click_pin ROW: a click on the pin button of the ROWth text row (1 for the top
# one, "last" for the bottom one) of the open popup. The popup's white buttons
# are found down a column through the pin buttons: the text rows, then the
# clear button.
click_pin() {
  local row=$1 left top right bottom
  probe window-rect "$POPUP_CLASS"
  read -r left top right bottom <<<"$out"
  local x=$((right - $(popup_px "$POPUP_PIN_COLUMN")))
  probe white-runs "$x" "$top" "$bottom" 20
  local runs
  mapfile -t runs <<<"$out"
  [ "$row" != last ] || row=$((${#runs[@]} - 1))
  [ "$row" -ge 1 ] && [ "${#runs[@]}" -gt "$row" ] || fail "no pin button for row $row in the popup: [$out]"
  local run_top run_bottom
  read -r run_top run_bottom <<<"${runs[$((row - 1))]}"
  xdotool mousemove "$x" $(((run_top + run_bottom) / 2)) click 1
}

# hover_row_1: the pointer onto row 1 of the open popup (below its margin and
# the section heading), with the program "tooltip" waiting for a row's tooltip.
# row_tooltip_came: true once that tooltip has come.
# WORKAROUND: once, in a whole run, Wine let both moves pass by (the popup in
# front, no tooltip for a minute); as for the tray icon's tooltip, the move is
# made again every 10 s while none has come.
kit_onto_row_1() {
  row_1_point
  local x y
  read -r x y <<<"$out"
  # Two moves within the row: the pointer comes onto it, then rests.
  xdotool mousemove $((x - 5)) $((y - 7))
  xdotool mousemove "$x" "$y"
  kit_move_again_at=$((SECONDS + 10))
}
hover_row_1() {
  start tooltip "$probe_exe" wait-window "$ROW_TOOLTIP_CLASS" "$LIMIT_MS"
  kit_onto_row_1
}
row_tooltip_came() {
  not_running tooltip && return 0
  if [ "$SECONDS" -ge "$kit_move_again_at" ]; then
    note "no tooltip yet: onto the row again"
    kit_onto_row_1
  fi
  return 1
}

# tray_icon_point: "X Y" of the first (rightmost) icon of the taskbar's
# notification area in $out; each icon has a square slot as high as the taskbar.
tray_icon_point() {
  probe window-rect Shell_TrayWnd
  local left top right bottom
  read -r left top right bottom <<<"$out"
  out="$((right - (bottom - top) / 2)) $(((top + bottom) / 2))"
}

# WORKAROUND: Wine's start-up balloon and the icon's tooltip stand over the
# lower right of the desktop for some seconds (the balloon at least 10 s,
# whatever the program asks); a click on the icon then can hand the front to
# the taskbar as the balloon goes, and keys meant for the menu are lost.
wait_no_tooltips() {
  xdotool mousemove 500 300
  run_probe wait-no-window "$TOOLTIP_CLASS" "$LIMIT_MS" || fail "the start-up balloon or the icon's tooltip stayed"
}

# open_tray_menu: a right click on the icon, once its tooltips have gone; the
# menu is in front.
open_tray_menu() {
  wait_no_tooltips
  tray_icon_point
  xdotool mousemove ${out} click 3
  run_probe wait-foreground "$MENU_CLASS" "$LIMIT_MS" || fail "the tray menu did not open: $out"
}

# close_tray_menu: Escape closes the open menu.
close_tray_menu() {
  probe keys Escape
  run_probe wait-no-window "$MENU_CLASS" "$LIMIT_MS" || fail "Escape did not close the tray menu"
}

# menu_keys KEY...: the menu opened, then keys from the probe.
menu_keys() {
  open_tray_menu
  probe keys "$@"
  run_probe wait-no-window "$MENU_CLASS" "$LIMIT_MS" || fail "the tray menu stayed open after: $*"
}

# shot_stable FILE LEFT TOP WIDTH HEIGHT: that part of the screen once three
# pictures in a row are the same (Wine paints a new window a moment after it
# comes to the front), and not of one colour.
kit_same_shots=0
kit_screen_settled() {
  local geometry=$1
  import -display "$DISPLAY" -window root "$work/shot-now.png" 2>>"$work/import.log" || true
  convert "$work/shot-now.png" -crop "$geometry" +repage "$work/shot-crop.png" 2>>"$work/import.log" || true
  convert "$work/shot-crop.png" rgb:"$work/shot-now.rgb" 2>>"$work/import.log" || true
  if [ -s "$work/shot-now.rgb" ] && cmp -s "$work/shot-now.rgb" "$work/shot-prev.rgb"; then
    kit_same_shots=$((kit_same_shots + 1))
  else
    kit_same_shots=0
  fi
  mv "$work/shot-now.rgb" "$work/shot-prev.rgb"
  [ "$kit_same_shots" -ge 2 ] && [ "$(convert "$work/shot-crop.png" -format %k info:)" -gt 1 ]
}
shot_stable() {
  local geometry="$4x$5+$2+$3"
  : >"$work/shot-prev.rgb"
  kit_same_shots=0
  wait_for --limit 120000 kit_screen_settled "$geometry" || fail "the screen at $geometry did not settle"
  mv "$work/shot-crop.png" "$1"
}

# shot_window CLASS FILE [MARGIN]: the shown window of CLASS with a margin,
# within the screen.
shot_window() {
  local margin=${3:-0} left top right bottom width height
  read -r width height < <(xdpyinfo -display "$DISPLAY" | sed -n 's/^ *dimensions: *\([0-9]*\)x\([0-9]*\) .*/\1 \2/p')
  probe window-rect "$1"
  read -r left top right bottom <<<"$out"
  left=$((left - margin)) top=$((top - margin)) right=$((right + margin)) bottom=$((bottom + margin))
  [ "$left" -ge 0 ] || left=0
  [ "$top" -ge 0 ] || top=0
  [ "$right" -le "$width" ] || right=$width
  [ "$bottom" -le "$height" ] || bottom=$height
  shot_stable "$2" "$left" "$top" $((right - left)) $((bottom - top))
}

# tofu_free PICTURE: no box of a missing glyph in it (the probe's tofu verb);
# the probe's report is in $out.
tofu_free() {
  convert "$1" -type TrueColor -compress None BMP3:"$work/tofu.bmp" || fail "cannot convert $1"
  run_probe tofu "$(windows_path "$work/tofu.bmp")" 7
}

# differ A B: the two pictures are not the same (sizes may differ).
differ() {
  convert "$1" rgb:"$work/differ-a.rgb" && convert "$2" rgb:"$work/differ-b.rgb" || fail "cannot read $1 or $2"
  [ "$(identify -format %wx%h "$1")" != "$(identify -format %wx%h "$2")" ] && return 0
  ! cmp -s "$work/differ-a.rgb" "$work/differ-b.rgb"
}

# kit_reg ARGS...: one run of Windows' reg tool, its output in $work/reg.out.
# WORKAROUND: like a probe, under load Wine can end it early with no word; a
# "no" always says why ("Unable to find the specified registry value"), so a
# failure that says nothing is asked again.
kit_reg() {
  local attempt status
  for attempt in 1 2 3 4 5; do
    status=0
    timeout -k 5 60 wine reg "$@" >"$work/reg.out" 2>"$work/reg.err" </dev/null || status=$?
    cat "$work/reg.err" >>"$work/reg-stderr.log"
    [ "$status" -eq 0 ] || [ -s "$work/reg.out" ] || [ -s "$work/reg.err" ] && return "$status"
    note "wine reg $1 ended with status $status and no word (attempt $attempt)"
  done
  return "$status"
}

# reg_value_exists KEY NAME: Windows' own reg tool finds the value; its
# output is in $work/reg.out.
reg_value_exists() { kit_reg query "$1" /v "$2"; }

# reg_key_exists KEY: the key is there; its values, as the reg tool lists
# them, are in $work/reg.out.
reg_key_exists() { kit_reg query "$1"; }

# reg_read KEY NAME: the value's type and data in $out, as Windows' reg tool
# shows them ("REG_SZ text", "REG_DWORD 0x1", "REG_BINARY 0300..."); status 1
# when there is no such value.
reg_read() {
  out=
  reg_value_exists "$1" "$2" || return 1
  # The value's line: four spaces, the name, four spaces, the type, four spaces, the data.
  local line type data
  line=$(tr -d '\r' <"$work/reg.out" | grep -m 1 -F -- "    $2    ")
  line=${line#"    $2    "}
  type=${line%%"    "*}
  data=${line#"$type"}
  out="$type ${data#"    "}"
}

# reg_set KEY NAME TYPE DATA: written with Windows' reg tool (REG_BINARY data
# as hex digits).
reg_set() {
  kit_reg add "$1" /v "$2" /t "$3" /d "$4" /f || fail "reg add $1 /v $2: $(tr -d '\r' <"$work/reg.out")"
}

# reg_delete KEY NAME: gone, whether it was there or not.
reg_delete() {
  kit_reg delete "$1" /v "$2" /f || true
  reg_value_exists "$1" "$2" && fail "$1 $2 is still there after reg delete"
  return 0
}

# The tray menu's autostart entry reads the Run value: without it, OFF.
no_run_value() { reg_delete "$RUN_KEY" "$TITLE"; }

# windows_version: the version Windows says it is in $out ("10.0.18362"), as
# `ver` prints it.
windows_version() {
  timeout -k 5 60 wine cmd /c ver >"$work/ver.out" 2>&1 </dev/null || fail "cmd /c ver: $(cat "$work/ver.out")"
  out=$(tr -d '\r' <"$work/ver.out" | sed -n 's/^.*Windows[^0-9]*\([0-9][0-9.]*\).*$/\1/p' | head -n 1)
}

# processes_of WINDOWS_PATH: "PID START" of each process whose image is that
# file (in any letter case) in $out, one a line; START is its creation time, so
# that a new process is told from an old one whose number was reused.
processes_of() {
  probe processes
  local id start image lines=
  while read -r id start image; do
    [ "${image,,}" = "${1,,}" ] && lines+="$id $start"$'\n'
  done <<<"$out"
  out=${lines%$'\n'}
}
