#!/usr/bin/env bash
# The tray menu: its show entry opens the popup, the autostart entry writes and
# removes the Run value, and quit ends the program with status 0, writing the
# pins file.
. "$(dirname "$0")/lib.sh"

run_value() {
  timeout -k 5 60 wine reg query "$RUN_KEY" /v "$TITLE" >"$work/reg.out" 2>"$work/reg-stderr.log" </dev/null
}

expect_clean_desktop
timeout -k 5 60 wine reg delete "$RUN_KEY" /v "$TITLE" /f >"$work/reg.out" 2>&1 </dev/null || true
run_value && fail "the Run value is still there before the test"
start_clipvane
pins=$(pins_file)
[ -e "$pins" ] && fail "pins file before quit"

menu_keys Down Return
run_probe wait-foreground "$POPUP_CLASS" "$LIMIT_MS" || fail "the show entry did not open the popup: $probe_out"
probe keys Escape
run_probe wait-no-window "$POPUP_CLASS" "$LIMIT_MS" || fail "Escape did not hide the popup"

expected="\"$(winepath -w "$clipvane_exe" 2>/dev/null)\""
menu_keys Down Down Down Return
for ((i = 0; i < LIMIT_MS / 100; i++)); do run_value && break; sleep 0.1; done
run_value || fail "no Run value after choosing the autostart entry"
line=$(tr -d '\r' <"$work/reg.out" | grep -F "$TITLE")
[ "$line" = "    $TITLE    REG_SZ    $expected" ] || fail "Run value: [$line], expected [$expected]"

menu_keys Down Down Down Return
for ((i = 0; i < LIMIT_MS / 100; i++)); do run_value || break; sleep 0.1; done
run_value && fail "the Run value is still there after choosing the entry again"

menu_keys Up Return
wait_exit "$clipvane_pid"
[ "$exit_status" -eq 0 ] || fail "exit status after quit: $exit_status"
[ -f "$pins" ] || fail "no pins file after quit"
cmp -s "$pins" <(printf '[]') || fail "pins file after quit: $(od -c "$pins")"
run_probe wait-tray-icons 0 "$LIMIT_MS" || fail "the icon stayed after quit: $probe_out"
run_probe wait-no-mutex "$MUTEX" "$LIMIT_MS" || fail "the mutex stayed after quit"
note "passed"
