#!/usr/bin/env bash
# The interactive setup and uninstaller while the installed program runs, in a
# fresh prefix that says Windows 10: a box says so and lets the user have it
# closed (it ends as at quit, status 0, and the work goes on) or stop with
# nothing changed; in English and in Japanese. A file another program holds
# stops the setup with a box, nothing changed and the closed copy started
# again. The last page offers to run the program only when the setup did not
# start it again itself. Pictures of the boxes are left in the test's out folder.
#   installer_running.sh SETUP_EXE UPGRADE_SETUP_EXE  (then the kit's arguments)
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/installer_common.sh"
setup=$1 upgrade=$2
shift 2
expect_setups "$setup" "$upgrade"
new_version=$(setup_version "$upgrade")

wine_test_init "$@" --fresh-prefix --windows-version win10
export WINEPATH='C:\nowhere'

install_paths

# expect_box TEXT PICTURE: that box comes, and is pictured.
expect_box() {
  wait_for box_says "$1" || fail "no box saying [$1]: $out"
  shot_stable "$out_dir/$2" 0 0 1024 768
  note "the box, pictured in $2:
$out"
}

# press_until_gone CONDITION...: Return on the page in front until CONDITION
# holds: the program has ended (NSIS enables the page's button only once its
# work is done).
kit_pressed_and_gone() {
  "$@" && return 0
  probe keys Return
  wait_for --limit 3000 "$@"
}
press_until_gone() { wait_for kit_pressed_and_gone "$@"; }

# The setup's last page, once its work is done.
readonly FINISH_PAGE="Completing KOVA Clipvane Setup"
readonly RUN_BOX="Run KOVA Clipvane"

expect_clean_desktop
note "an interactive install in English: its last page offers to run the program"
start_with_env setup "$EN_ENV" "$setup"
run_probe wait-foreground "$DIALOG" "$LIMIT_MS" || fail "no setup window in front: $out"
probe keys Return  # the welcome page's Next
wait_page THIRD-PARTY-NOTICES.txt
probe keys Return  # the notices' page's Install
wait_page "$FINISH_PAGE"
grep -qF "$RUN_BOX" <<<"$out" || fail "the last page of a fresh install offers no Run: $out"
probe keys Return  # Finish, with Run ticked
expect_exit setup 0
clipvane_exe=$exe_win
probe wait-mutex "$MUTEX" "$LIMIT_MS"
run_probe wait-tray-icons 1 "$LIMIT_MS" || fail "the program started from the last page shows no tray icon: $out"
menu_keys Up Return
no_copy() { processes_of "$exe_win"; [ -z "$out" ]; }
wait_for no_copy || fail "the copy started from the last page did not quit: $out"
run_probe wait-tray-icons 0 "$LIMIT_MS" || fail "the icon stayed after quit: $out"

note "an interactive upgrade in English while it runs: Yes closes it"
start_clipvane
pins=$(pins_file)
start_with_env upgrade "$EN_ENV" "$upgrade"
run_probe wait-foreground "$DIALOG" "$LIMIT_MS" || fail "no setup window in front: $out"
probe keys Return  # the welcome page's Next
wait_page THIRD-PARTY-NOTICES.txt
probe keys Return  # the notices' page's Install
expect_box "Yes: close it now and go on." running-box-setup-en.png
grep -qF "Cancel: stop the installation; nothing is changed." <<<"$out" || fail "the box names no Cancel: $out"
probe keys Return  # Yes, the default
expect_exit clipvane 0 "closed from the box"
file_is "$pins" "$(hex '[]')" || fail "the closed copy saved no pins"
new_process() { processes_of "$exe_win"; [ -n "$out" ]; }
wait_for new_process || fail "the new version did not start after the upgrade"
running_copy=$out
# It started the copy it closed: its last page offers no second start.
wait_page "$FINISH_PAGE"
grep -qF "$RUN_BOX" <<<"$out" && fail "the last page offers Run beside the copy it started: $out"
shot_window "$DIALOG" "$out_dir/upgrade-finish-en.png"
upgrade_gone() { not_running upgrade; }
press_until_gone upgrade_gone || fail "the setup did not end from its last page"
expect_exit upgrade 0
probe file-version "$exe_win"
[ "$out" = "$new_version.0 $new_version" ] || fail "the exe's version after the upgrade: $out"
processes_of "$exe_win"
[ "$out" = "$running_copy" ] || fail "not the one instance the setup started after Finish: [$out], was [$running_copy]"

note "the same in Japanese: Cancel changes nothing"
start_with_env again "$JA_ENV" "$upgrade"
run_probe wait-foreground "$DIALOG" "$LIMIT_MS" || fail "no setup window in front: $out"
probe keys Return
wait_page THIRD-PARTY-NOTICES.txt
probe keys Return
expect_box "［はい］: いま終了させて続けます。" running-box-setup-ja.png
grep -qF "［キャンセル］: インストールを中止します。何も変更しません。" <<<"$out" || fail "the box names no Cancel: $out"
probe keys Escape  # Cancel
again_gone() { not_running again; }
press_until_gone again_gone || fail "the setup did not end after Cancel"
expect_exit again 2 "after Cancel"
processes_of "$exe_win"
[ "$out" = "$running_copy" ] || fail "the running copy changed after Cancel: [$out], was [$running_copy]"

note "in Japanese, another program holding a file: Yes, then a box says nothing was changed, and the copy runs again"
start holder "$probe_exe" hold-file "$inst_win\\styles\\qwindowsvistastyle.dll" "$LIMIT_MS"
wait_log holder '^held' || fail "could not hold qwindowsvistastyle.dll: $(cat "$work/holder.log")"
start_with_env held "$JA_ENV" "$upgrade"
run_probe wait-foreground "$DIALOG" "$LIMIT_MS" || fail "no setup window in front: $out"
probe keys Return
wait_page THIRD-PARTY-NOTICES.txt
probe keys Return
expect_box "［はい］: いま終了させて続けます。" running-box-setup-held-ja.png
probe keys Return  # Yes
expect_box "何も変更しませんでした。" not-replaced-ja.png
probe keys Return  # OK
held_gone() { not_running held; }
press_until_gone held_gone || fail "the setup did not end after its box"
expect_exit held 2 "with a file held"
other_copy() { processes_of "$exe_win"; [ -n "$out" ] && [ "$out" != "$running_copy" ]; }
wait_for other_copy || fail "the closed copy was not started again: [$out]"
running_copy=$out
probe wait-mutex "$MUTEX" "$LIMIT_MS"
run_probe wait-tray-icons 1 "$LIMIT_MS" || fail "the copy started again shows no tray icon: $out"
stop holder

note "the uninstaller in Japanese: Yes closes it and removes it"
menu_keys Up Return
wait_for no_copy || fail "the upgraded copy did not quit: $out"
run_probe wait-tray-icons 0 "$LIMIT_MS" || fail "the icon stayed after quit: $out"
start_clipvane
start_with_env uninstall "$JA_ENV" "$inst_win\\Uninstall.exe"
wait_exit uninstall  # its copy in %TEMP% shows the pages
run_probe wait-foreground "$DIALOG" "$LIMIT_MS" || fail "no uninstaller window in front: $out"
probe keys Return  # the confirm page's Uninstall
expect_box "［はい］: いま終了させて削除します。" running-box-uninstall-ja.png
probe keys Return
expect_exit clipvane 0 "closed from the uninstaller's box"
removed() { ! reg_key_exists "$APPS_KEY"; }
wait_for removed || fail "the Apps entry is still there"
uninstaller_copy_gone() { probe processes; ! grep -qiE '\\~nsu[^\\]*\.tmp\\Un\.exe$' <<<"$out"; }
press_until_gone uninstaller_copy_gone || fail "the uninstaller did not end from its last page"
[ -e "$inst" ] && fail "left in the install folder: $(cd "$inst" && find . | tr '\n' ' ')"
note "passed"
