#!/usr/bin/env bash
# desktop.sh start|stop PROBE_EXE PID_FILE: one keeper on the Wine desktop from
# the first Wine test to the last, so that the desktop is not closed and made
# again between tests (see keep_desktop in lib.sh).
action=$1 pid_file=$3
set -- "$2" "$2"
. "$(dirname "$0")/lib.sh"

stop_keeper() {
  [ -f "$pid_file" ] || return 0
  local pid
  pid=$(cat "$pid_file")
  # Only our own keeper, should the number have been reused.
  if [ -r "/proc/$pid/cmdline" ] && tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q 'clipvane_probe.exe keep-desktop'; then
    kill -9 "$pid" 2>/dev/null
    local i
    for ((i = 0; i < LIMIT_MS / 100; i++)); do
      [ -d "/proc/$pid" ] || break
      sleep 0.1
    done
  fi
  rm -f "$pid_file"
}

case $action in
  start)
    stop_keeper
    keep_desktop
    echo "$started" >"$pid_file"
    started_pids=()  # it outlives this script, until "stop"
    note "keeper $started"
    ;;
  stop)
    stop_keeper
    ;;
  *)
    fail "usage: desktop.sh start|stop PROBE_EXE PID_FILE"
    ;;
esac
