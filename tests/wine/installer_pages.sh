#!/usr/bin/env bash
# The setup's interactive pages in Japanese and in English, in a fresh prefix:
# an upgrade's welcome page names the version it replaces, a downgrade's says it
# is one; the licence page shows the third-party notices; a second setup, or a
# setup beside the uninstaller, is refused with a message; the uninstaller's
# last page speaks of the pins only when there are some. The pages are kept as
# pictures (--out).
#   installer_pages.sh SETUP_EXE UPGRADE_SETUP_EXE  (then the kit's arguments)
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/installer_common.sh"
setup=$1 upgrade=$2
shift 2
expect_setups "$setup" "$upgrade"
wine_test_init "$@" --fresh-prefix --windows-version win10
export WINEPATH='C:\nowhere'
old_version=$(setup_version "$setup")
new_version=$(setup_version "$upgrade")
install_paths
uninstaller="$inst_win\\Uninstall.exe"

# leave NAME QUESTION: Cancel, and Yes to "are you sure", then its end.
leave() {
  probe keys Escape
  wait_for box_says "$2" || fail "no question on leaving $1: $out"
  probe keys y
  wait_exit "$1"
}

# refused NAME EXE LANGUAGE_ENV TEXT: a second setup says TEXT and ends without
# a page, with status 2 (NSIS's for a setup that stops itself).
refused() {
  start_with_env "$1" "$3" "$2"
  wait_for box_says "$4" || fail "$1 showed no message [$4]: $out"
  shot_window "$DIALOG" "$out_dir/$1-refused.png"
  probe keys Return
  expect_exit "$1" 2 "after refusing"
}

# The licence page's caret would blink, and a blinking picture never settles.
reg_set 'HKCU\Control Panel\Desktop' CursorBlinkRate REG_SZ -1

note "silent install of $old_version"
start setup "$setup" /S
expect_exit setup 0

for language in ja en; do
  if [ $language = ja ]; then
    env_of=$JA_ENV upgrade_words="KOVA Clipvane $old_version を" running_words=実行中 title="KOVA Clipvane セットアップ" sure=？
  else
    env_of=$EN_ENV upgrade_words="This replaces KOVA Clipvane $old_version" running_words="is already running" title="KOVA Clipvane Setup" sure=?
  fi
  note "$language: the upgrade's welcome page"
  start_with_env upgrade "$env_of" "$upgrade"
  probe wait-window-text "$DIALOG" "$title" "$LIMIT_MS"
  wait_page "$upgrade_words"
  grep -qF "$new_version" <<<"$out" || fail "the welcome page names no $new_version: $out"
  shot_window "$DIALOG" "$out_dir/upgrade-welcome-$language.png"
  note "$language: a second setup beside it"
  refused "second-$language" "$upgrade" "$env_of" "$running_words"
  note "$language: the licence page"
  probe keys Return
  wait_page THIRD-PARTY-NOTICES.txt
  grep -qF "Which file holds what" <<<"$out" || fail "the licence page does not show the notices: $out"
  # The button that installs, as wide as its label needs (Button 1).
  note "$language: $(grep -E '^Button 1 ' <<<"$out")"
  shot_window "$DIALOG" "$out_dir/licence-$language.png"
  leave upgrade "$sure"
done

note "silent upgrade to $new_version, then $old_version's welcome page"
start upgrade "$upgrade" /S
expect_exit upgrade 0
for language in ja en; do
  if [ $language = ja ]; then env_of=$JA_ENV older=古いバージョン sure=？; else env_of=$EN_ENV older="OLDER version" sure=?; fi
  start_with_env downgrade "$env_of" "$setup"
  wait_page "$older"
  grep -qF "$new_version" <<<"$out" || fail "the downgrade's page names no $new_version: $out"
  shot_window "$DIALOG" "$out_dir/downgrade-welcome-$language.png"
  leave downgrade "$sure"
done

note "the uninstaller, with no pins file"
pins=$(pins_file)
rm -f "$pins"
start_with_env uninstall "$JA_ENV" "$uninstaller"
wait_page アンインストール元
note "the label and the folder: $(grep -E '^(Static 1029|Edit 1000) ' <<<"$out" | tr '\n' ';')"
shot_window "$DIALOG" "$out_dir/uninstall-confirm-ja.png"
note "a setup beside the uninstaller"
refused beside-uninstaller "$upgrade" "$JA_ENV" 実行中
probe keys Return
wait_page 完了
grep -qF pins.json <<<"$out" && fail "the uninstaller's last page speaks of pins that were never there: $out"
shot_window "$DIALOG" "$out_dir/uninstall-done-ja.png"
probe keys Return
wait_exit uninstall

note "the uninstaller, with a pins file"
start setup "$setup" /S
expect_exit setup 0
write_pins "kept pin"
start_with_env uninstall "$EN_ENV" "$uninstaller"
wait_page "Uninstalling from"
probe keys Return
wait_page Complete
grep -qF 'Kept: your pins in' <<<"$out" || fail "the uninstaller's last page does not say the pins were kept: $out"
shot_window "$DIALOG" "$out_dir/uninstall-done-en-pins.png"
probe keys Return
wait_exit uninstall
[ -f "$pins" ] || fail "the pins file is gone"
note "passed"
