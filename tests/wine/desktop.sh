#!/usr/bin/env bash
# desktop.sh start|stop PID_FILE: one keeper on the Wine desktop from the first
# whole-program test to the last, so that the desktop is not closed and made
# again between tests (see keep_desktop in lib.sh). Registered with
# --start-environment, "start" also starts the Wine environment when ctest runs
# outside one, and "stop" ends what it started.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"
action=${test_args[0]:-}
pid_file=${test_args[1]:-}
[ -n "$pid_file" ] || fail "usage: desktop.sh start|stop PID_FILE (and the kit's arguments)"

# Only our own keeper, should the number have been reused.
keeper_alive() {
  [ -r "/proc/$1/cmdline" ] && tr '\0' ' ' <"/proc/$1/cmdline" | grep -q 'clipvane_probe.exe keep-desktop'
}
keeper_gone() { ! keeper_alive "$1"; }

stop_keeper() {
  [ -f "$pid_file" ] || return 0
  local keeper
  keeper=$(cat "$pid_file")
  if keeper_alive "$keeper"; then
    kill -9 "$keeper" 2>/dev/null
    wait_for keeper_gone "$keeper" || note "warning: the keeper $keeper outlived kill -9"
  fi
  rm -f "$pid_file"
}

case $action in
  start)
    stop_keeper
    keep_desktop
    pid keeper >"$pid_file"
    note "keeper $(pid keeper)"
    forget keeper  # it outlives this script, until "stop"
    ;;
  stop)
    stop_keeper
    stop_environment
    ;;
  *)
    fail "usage: desktop.sh start|stop PID_FILE"
    ;;
esac
