#!/usr/bin/env bash
# The tray menu: its show entry opens the popup, the autostart entry writes and
# removes the Run value and switches on one that Startup apps disabled, and
# quit ends the program with status 0, writing the pins file.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

run_value_exists() { reg_value_exists "$RUN_KEY" "$TITLE"; }
run_value_gone() { ! run_value_exists; }

expect_clean_desktop
no_run_value
start_clipvane
pins=$(pins_file)
[ -e "$pins" ] && fail "pins file before quit"

menu_keys Down Return
run_probe wait-foreground "$POPUP_CLASS" "$LIMIT_MS" || fail "the show entry did not open the popup: $out"
close_popup

expected="\"$(winepath -w "$clipvane_exe" 2>/dev/null)\""
menu_keys Down Down Down Return
wait_for run_value_exists || fail "no Run value after choosing the autostart entry"
line=$(tr -d '\r' <"$work/reg.out" | grep -F "$TITLE")
[ "$line" = "    $TITLE    REG_SZ    $expected" ] || fail "Run value: [$line], expected [$expected]"

menu_keys Down Down Down Return
wait_for run_value_gone || fail "the Run value is still there after choosing the entry again"

# Disabled in Startup apps, as Task Manager marks it, a Run value (here another
# copy's) starts nothing: the entry finds it off, and choosing it writes ours
# and deletes the mark. Wine itself starts Run values whatever their marks say.
reg_set "$RUN_KEY" "$TITLE" REG_SZ '"C:\elsewhere\KOVA Clipvane\clipvane.exe"'
reg_set "$STARTUP_APPROVED_KEY" "$TITLE" REG_BINARY "$DISABLED_MARK"
mark_gone() { ! reg_value_exists "$STARTUP_APPROVED_KEY" "$TITLE"; }
menu_keys Down Down Down Return
wait_for mark_gone || fail "the Startup apps mark is still there after choosing the entry"
reg_read "$RUN_KEY" "$TITLE" || fail "no Run value after switching on a disabled one"
[ "$out" = "REG_SZ $expected" ] || fail "Run value: [$out], expected [REG_SZ $expected]"
menu_keys Down Down Down Return
wait_for run_value_gone || fail "the Run value is still there after choosing the entry once more"

menu_keys Up Return
expect_exit clipvane 0 "after quit"
[ -f "$pins" ] || fail "no pins file after quit"
cmp -s "$pins" <(printf '[]') || fail "pins file after quit: $(od -c "$pins")"
run_probe wait-tray-icons 0 "$LIMIT_MS" || fail "the icon stayed after quit: $out"
run_probe wait-no-mutex "$MUTEX" "$LIMIT_MS" || fail "the mutex stayed after quit"
note "passed"
