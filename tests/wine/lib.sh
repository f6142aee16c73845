# Sourced by the Wine tests: lib.sh CLIPVANE_EXE PROBE_EXE.
# They run inside the environment of scripts/wine-env.sh (wine_env_start): one
# private X display, a prefix whose programs all share one virtual desktop of
# 1024x768 with its taskbar, and a wineserver kept alive. Every wait is a poll
# with a generous limit; Wine's output always goes to files, never to a pipe.
set -u

if [ $# -lt 2 ] || [ ! -f "$1" ] || [ ! -f "$2" ]; then
  echo "usage: $0 CLIPVANE_EXE PROBE_EXE" >&2
  exit 2
fi
if [ -z "${WINEPREFIX:-}" ] || [ -z "${DISPLAY:-}" ] || [ -z "${WINEPATH:-}" ]; then
  echo "run after wine_env_start (scripts/wine-env.sh): WINEPREFIX, DISPLAY and WINEPATH must be set" >&2
  exit 2
fi
clipvane_exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
probe_exe=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")

readonly MUTEX=KOVA_Clipvane_SingleInstance_v1
readonly TITLE="KOVA Clipvane"
# Qt's window classes: the popup is a tool window, the tray menu a popup with a
# drop shadow, and a message box a dialog with an icon.
readonly POPUP_CLASS=Qt642QWindowToolSaveBits
readonly MENU_CLASS=Qt642QWindowPopupDropShadowSaveBits
readonly BOX_CLASS=Qt642QWindowIcon
readonly TOOLTIP_CLASS=tooltips_class32
# A lone tray icon in the taskbar at the bottom of the 1024x768 desktop.
readonly TRAY_X=1014 TRAY_Y=758
readonly RUN_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
readonly LIMIT_MS=60000

work=$(mktemp -d "${TMPDIR:-/tmp}/clipvane-wine.XXXXXX")
started_pids=()
test_name=$(basename "$0" .sh)

note() { echo "[$test_name] $*"; }

cleanup() {
  local status=$?
  trap - EXIT INT TERM
  if [ "$status" -ne 0 ]; then
    # What the desktop looked like when the test gave up.
    import -window root "$work/screen.png" >/dev/null 2>&1 || true
    run_probe focus-info && note "$probe_out"
    run_probe get-text && note "clipboard: [$probe_out]"
  fi
  local pid
  for pid in "${started_pids[@]}"; do
    kill -9 "$pid" 2>/dev/null || true
  done
  for pid in "${started_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  # Leave the desktop as the next test expects it: no instance, hotkey free.
  if [ ${#started_pids[@]} -gt 0 ]; then
    run_probe wait-no-mutex "$MUTEX" 20000 || note "warning: the mutex outlived its processes"
    run_probe wait-hotkey-free 20000 || note "warning: Ctrl+Shift+V stayed taken"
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
  if [ -n "$caller_exit_trap" ]; then
    eval "eval $caller_exit_trap"
  fi
  exit "$status"
}
# A script that sources this file keeps its own EXIT trap: it runs last.
caller_exit_trap=$(trap -p EXIT)
caller_exit_trap=${caller_exit_trap#trap -- }
caller_exit_trap=${caller_exit_trap% EXIT}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
  note "FAIL: $*"
  exit 1
}

# Texts travel to the probe as hex of their UTF-8 bytes, whatever the locale.
hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }

# run_tool EXE ARGS...: one run of a probe; its stdout, CRs removed, is in
# $tool_out. The probes mark on stderr when their work begins and ends, so that
# a "no" is told from a run that Wine ended early: one that never began is
# repeated, and so is one cut short that only looked. A run that may have acted
# in part (keys, a click on OK) is not repeated: it fails.
tool_out=
run_tool() {
  local exe=$1 status attempt log began
  shift
  log="$work/$(basename "$exe" .exe)-stderr.log"
  for attempt in 1 2 3 4 5; do
    status=0
    began=$SECONDS
    timeout -k 5 $((LIMIT_MS / 1000 + 60)) wine "$exe" "$@" >"$work/tool.out" 2>"$work/tool.err" </dev/null || status=$?
    cat "$work/tool.err" >>"$log"
    tool_out=$(tr -d '\r' <"$work/tool.out")
    grep -q '^probe done' "$work/tool.err" && return "$status"
    note "$(basename "$exe") $1 ended early: status $status after $((SECONDS - began)) s (attempt $attempt)"
    [ "$status" -ne 0 ] || status=1
    [ "$status" -eq 124 ] || [ "$status" -eq 137 ] && return "$status"
    if grep -q '^probe begun' "$work/tool.err"; then
      case $1 in keys | messagebox-ok) return "$status" ;; esac
    fi
  done
  return "$status"
}

# run_probe ARGS...: the probe's stdout, CRs removed, is in $probe_out.
probe_out=
run_probe() {
  local status=0
  run_tool "$probe_exe" "$@" || status=$?
  probe_out=$tool_out
  return "$status"
}

probe() {
  run_probe "$@" || fail "probe $* (status $?): $probe_out"
}

# start NAME COMMAND...: a Wine program in the background, a child of this
# script; its Unix pid (that of the Windows process itself) goes to $started.
started=
start() {
  local name=$1
  shift
  wine "$@" >"$work/$name.log" 2>&1 </dev/null &
  started=$!
  started_pids+=("$started")
}

# A child that has ended but not been waited for is a zombie: it still exists.
running() {
  [ -r "/proc/$1/stat" ] && [ "$(sed 's/^.*) //' "/proc/$1/stat" | cut -d' ' -f1)" != Z ]
}

# wait_exit PID: polls for the end of a child, then puts its status in $exit_status.
# Bash's report of a killed job goes to stderr: not wanted here.
exit_status=
wait_exit() {
  wait_exit_quietly "$@" 2>/dev/null
}
wait_exit_quietly() {
  local pid=$1 i
  for ((i = 0; i < LIMIT_MS / 100; i++)); do
    running "$pid" || break
    sleep 0.1
  done
  running "$pid" && fail "process $pid did not end within $((LIMIT_MS / 1000)) s"
  exit_status=0
  wait "$pid" 2>/dev/null || exit_status=$?
  local kept=() p
  for p in "${started_pids[@]}"; do [ "$p" = "$pid" ] || kept+=("$p"); done
  started_pids=("${kept[@]+"${kept[@]}"}")
}

# Wine ends a desktop a second after its last process has gone, and programs
# that start just then can find no taskbar, or end with status 1 as it goes.
# A keeper stays on the desktop for the whole test (ctest also keeps one for
# the whole run, see desktop.sh). A keeper that came too late for a dying
# desktop is on another one than a program started after it: then retry.
keep_desktop() {
  local attempt i
  for attempt in 1 2 3 4 5; do
    start "keeper$attempt" "$probe_exe" keep-desktop 900000
    local keeper=$started log="$work/keeper$attempt.log"
    for ((i = 0; i < LIMIT_MS / 100; i++)); do
      grep -q '^desktop ' "$log" 2>/dev/null && break
      running "$keeper" || break
      sleep 0.1
    done
    if run_probe wait-taskbar 20000 && run_probe desktop-window \
        && [ "$probe_out" = "$(grep -m 1 '^desktop ' "$log")" ] && running "$keeper"; then
      return 0
    fi
    note "the desktop is not settled yet (attempt $attempt)"
    kill -9 "$keeper" 2>/dev/null || true
    wait_exit "$keeper"
  done
  fail "no settled desktop with a taskbar"
}

# Nothing of an earlier run may be left: no instance, the hotkey free, no icon.
expect_clean_desktop() {
  keep_desktop
  run_probe wait-no-mutex "$MUTEX" "$LIMIT_MS" || fail "an instance is already running"
  run_probe wait-hotkey-free "$LIMIT_MS" || fail "Ctrl+Shift+V is taken before the test"
  run_probe wait-tray-icons 0 "$LIMIT_MS" || fail "tray icons before the test: $probe_out"
}

pins_file() {
  echo "$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/KOVA Clipvane/pins.json"
}

# The tray icon is the last thing start-up makes: once it is painted, the
# clipboard is watched and the hotkey registered.
start_clipvane() {
  rm -f "$(pins_file)"
  start clipvane "$clipvane_exe"
  clipvane_pid=$started
  probe wait-mutex "$MUTEX" "$LIMIT_MS"
  run_probe wait-tray-icons 1 "$LIMIT_MS" || fail "no tray icon: $probe_out"
  running "$clipvane_pid" || fail "clipvane.exe ended during start-up"
}

# By its path: "wine notepad" would run it as a process of its own, not a child.
start_notepad() {
  start notepad "$WINEPREFIX/drive_c/windows/system32/notepad.exe"
  run_probe wait-foreground Notepad "$LIMIT_MS" || fail "notepad did not come to the front: $probe_out"
  probe notepad-clear
}

# A click into notepad's text area brings it to the front.
focus_notepad() {
  xdotool mousemove 200 200 click 1
  run_probe wait-foreground Notepad "$LIMIT_MS" || fail "notepad did not come to the front: $probe_out"
}

# Keys come from the probe: they go to Wine's foreground window as keys do on
# Windows. Typed X keys (xdotool key) go to the X window with the keyboard
# focus, which does not always follow Wine's foreground window (the tray menu
# often, the popup now and then under load), and are then lost.
open_popup() {
  probe keys ctrl+shift+v
  run_probe wait-foreground "$POPUP_CLASS" "$LIMIT_MS" || fail "the popup did not come to the front: $probe_out"
}

# A notification carries no content: the program reads the clipboard when it
# is notified. The hotkey's message queues behind the notification, so once the
# popup is up the program has read what was set, and the next set may follow.
settle_capture() {
  open_popup
  probe keys Escape
  run_probe wait-no-window "$POPUP_CLASS" "$LIMIT_MS" || fail "Escape did not hide the popup"
  focus_notepad
}

# paste_digit N TEXT: the popup's Nth text is pasted into an empty notepad.
paste_digit() {
  note "paste $1: $2"
  probe notepad-clear
  open_popup
  probe keys "$1"
  run_probe wait-notepad-text "hex:$(hex "$2")" "$LIMIT_MS" || fail "digit $1: expected [$2], $probe_out"
  run_probe wait-foreground Notepad "$LIMIT_MS" || fail "notepad is not in front after the paste: $probe_out"
}

# Wine's start-up balloon and the icon's tooltip stand over the lower right of
# the desktop for some seconds; a click on the icon then can hand the front to
# the taskbar as the balloon goes, and keys meant for the menu are lost.
wait_no_tooltips() {
  xdotool mousemove 500 300
  run_probe wait-no-window "$TOOLTIP_CLASS" "$LIMIT_MS" || fail "the start-up balloon or the icon's tooltip stayed"
}

# Right click on the icon, then keys from the probe (see open_popup).
menu_keys() {
  wait_no_tooltips
  xdotool mousemove "$TRAY_X" "$TRAY_Y" click 3
  run_probe wait-foreground "$MENU_CLASS" "$LIMIT_MS" || fail "the tray menu did not open: $probe_out"
  probe keys "$@"
  run_probe wait-no-window "$MENU_CLASS" "$LIMIT_MS" || fail "the tray menu stayed open after: $*"
}
