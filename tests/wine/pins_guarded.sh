#!/usr/bin/env bash
# What start-up does beside pins.json leaves the user's files alone: copies a
# person named, hours old, survive a start, and only the program's own stale
# save file goes. A pins.json that a backup or sync tool holds open with no
# sharing while the program starts is waited for: its pins load, and a quit
# writes them back.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

pins=$(pins_file)
data_dir=$(dirname "$pins")
compact='["first pin","second pin"]'
# The same pins as the program writes them.
expected=$(hex "$(printf '[\r\n  "first pin",\r\n  "second pin"\r\n]')")

expect_clean_desktop
mkdir -p "$data_dir"
rm -f "$data_dir"/pins.json.*
at_exit rm -f "$data_dir"/pins.json.*

note "copies named by a person, three hours old, and the program's own save files"
copies=(pins.json.myCopy pins.json.MyCopy pins.json.BackUp pins.json.oldOne pins.json.iPhone pins.json.WinXPs
        pins.json.backup pins.json.hQeZtB pins.json.bak)
for name in "${copies[@]}"; do
  printf '["copy %s"]' "$name" >"$data_dir/$name"
  touch -d '3 hours ago' "$data_dir/$name"
done
stale=pins.json.clipvane-999999-1.tmp
fresh=pins.json.clipvane-999998-1.tmp
printf '[\r\n  "half a sa' >"$data_dir/$stale"
touch -d '3 hours ago' "$data_dir/$stale"
printf '[\r\n  "a save in progr' >"$data_dir/$fresh"
write_pins "first pin" "second pin"
start_clipvane --keep-pins
for name in "${copies[@]}"; do
  [ -f "$data_dir/$name" ] || fail "start-up removed $name: $(ls -A "$data_dir" | tr '\n' ' ')"
  cmp -s "$data_dir/$name" <(printf '["copy %s"]' "$name") || fail "start-up changed $name"
done
[ -e "$data_dir/$stale" ] && fail "the stale save file $stale is still there"
[ -f "$data_dir/$fresh" ] || fail "start-up removed $fresh, another session's save in progress"
quit_from_menu
file_is "$pins" "$expected" || fail "pins.json after quit: $(od -c "$pins" 2>&1)"
rm -f "$data_dir"/pins.json.*

note "pins.json held open with no sharing while the program starts"
printf '%s' "$compact" >"$pins"
start holder "$probe_exe" hold-file "$(windows_path "$pins")" 1000 "$MUTEX"
wait_log holder '^held' || fail "the holder could not open pins.json: $(cat "$work/holder.log")"
start_clipvane --keep-pins
wait_log holder '^released' || fail "the holder: $(cat "$work/holder.log")"
log_has holder 'no mutex' && fail "the holder saw no mutex"
[ "$(ls -A "$data_dir")" = pins.json ] || fail "beside pins.json after start-up: $(ls -A "$data_dir" | tr '\n' ' ')"
cmp -s "$pins" <(printf '%s' "$compact") || fail "pins.json changed during start-up: $(od -c "$pins" 2>&1)"
# The quit writes what was loaded, in the program's own layout: the pins came through.
quit_from_menu
file_is "$pins" "$expected" || fail "pins.json after quit (its pins were not loaded?): $(od -c "$pins" 2>&1)"
[ "$(ls -A "$data_dir")" = pins.json ] || fail "beside pins.json after quit: $(ls -A "$data_dir" | tr '\n' ' ')"
note "passed"
