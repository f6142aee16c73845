#!/usr/bin/env bash
# The per-user installer from its setup exe alone, in a fresh prefix that says
# Windows 10: a silent install puts the shipped files, the Start menu shortcut
# and the Apps entry in place, and the installed program pastes; a silent
# upgrade while it runs ends with one instance, a new process of the new
# version; a silent uninstall leaves nothing of ours behind but the pins. The
# running copy, started by its short 8.3 name, is asked to close and ends by
# itself, status 0. What stops changes nothing, file for file, and ends with
# status 2: an upgrade while another program holds a file, and an uninstall
# that cannot remove one (each starts the copy it closed again), and
# uninstalls pointed at another folder than the installed one (which close
# nothing), as the README's administrator runs them.
#   installer.sh SETUP_EXE UPGRADE_SETUP_EXE MAKER_URL  (then the kit's arguments)
# The setup exes are KOVA-Clipvane-Setup-<version>.exe, made by the build's
# installer_test_setups target.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/installer_common.sh"
setup=$1 upgrade=$2 maker_url=$3
shift 3
expect_setups "$setup" "$upgrade"
old_version=$(setup_version "$setup")
new_version=$(setup_version "$upgrade")

wine_test_init "$@" --fresh-prefix --windows-version win10
# The install folder alone must supply the program's DLLs and plugins.
export WINEPATH='C:\nowhere'

install_paths
shortcut="$WINEPREFIX/drive_c/users/$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/KOVA Clipvane.lnk"
readonly WINE_KEY='HKCU\Software\Wine'

# What ships: clipvane.exe and packaging/files.txt (the list the packaging
# scripts read), and the uninstaller the installer writes.
. "$kit_root/scripts/package-lib.sh"
build_dir=unused
shipped=$({ shipped_files | cut -f2; echo Uninstall.exe; } | sort)

installed_files() { (cd "$inst" && find . -type f | sed 's|^\./||' | sort); }
# installed_hashes: "MD5  PATH" of every installed file, in $out.
installed_hashes() { out=$(cd "$inst" && find . -type f -print0 | sort -z | xargs -0 md5sum); }

# expect_value KEY NAME "TYPE DATA"
expect_value() {
  reg_read "$1" "$2" || fail "no value $2 under $1"
  [ "$out" = "$3" ] || fail "$2: [$out], expected [$3]"
}

# installed VERSION: the files, the shortcut and the Apps entry of that version.
installed() {
  [ -d "$inst" ] || fail "no install folder after installing $1"
  [ "$(installed_files)" = "$shipped" ] || fail "installed files differ from the shipped ones:
$(diff <(echo "$shipped") <(installed_files))"
  [ -f "$shortcut" ] || fail "no Start menu shortcut"
  local expected=(
    "DisplayName|REG_SZ $TITLE"
    "DisplayVersion|REG_SZ $1"
    "Publisher|REG_SZ KOVA TALO"
    "DisplayIcon|REG_SZ $exe_win,0"
    "InstallLocation|REG_SZ $inst_win"
    "UninstallString|REG_SZ \"$inst_win\\Uninstall.exe\""
    "QuietUninstallString|REG_SZ \"$inst_win\\Uninstall.exe\" /S"
    "URLInfoAbout|REG_SZ $maker_url"
    "NoModify|REG_DWORD 0x1"
    "NoRepair|REG_DWORD 0x1"
  )
  local entry
  for entry in "${expected[@]}"; do
    expect_value "$APPS_KEY" "${entry%%|*}" "${entry#*|}"
  done
  # The folder's size in KiB, as the installer measured it once its files were
  # in: each file's size may have been rounded to KiB.
  reg_read "$APPS_KEY" EstimatedSize || fail "no EstimatedSize"
  local bytes files estimated
  bytes=$(find "$inst" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
  files=$(installed_files | wc -l)
  estimated=$((${out#REG_DWORD }))
  [ "$estimated" -ge $((bytes / 1024 - files)) ] && [ "$estimated" -le $((bytes / 1024 + files)) ] \
    || fail "EstimatedSize $estimated KiB for $bytes bytes in $files files"
  # Nothing else: no Modify or Repair commands.
  reg_key_exists "$APPS_KEY" || fail "no Apps entry"
  local count
  count=$(tr -d '\r' <"$work/reg.out" | grep -c '^    ')
  [ "$count" -eq $((${#expected[@]} + 1)) ] || fail "the Apps entry has $count values:
$(tr -d '\r' <"$work/reg.out")"
}

# kept_whole VERSION HASHES WHAT: after WHAT, VERSION is installed as it was,
# every file the same bytes (HASHES from installed_hashes before).
kept_whole() {
  installed "$1"
  installed_hashes
  [ "$out" = "$2" ] || fail "$3 changed installed files:
$(diff <(echo "$2") <(echo "$out"))"
}

# restarted_after BEFORE: a process of the installed exe other than BEFORE
# ("PID START" lines) runs, started by the setup or the uninstaller, up to its
# tray icon; it is in $out.
other_process_than() { processes_of "$exe_win"; [ -n "$out" ] && [ "$out" != "$1" ]; }
restarted_after() {
  wait_for other_process_than "$1" || fail "the closed copy was not started again: [$out]"
  probe wait-mutex "$MUTEX" "$LIMIT_MS"
  run_probe wait-tray-icons 1 "$LIMIT_MS" || fail "the copy started again shows no tray icon: $out"
  processes_of "$exe_win"
  [ "$(wc -l <<<"$out")" -eq 1 ] || fail "not one instance after the start again: [$out]"
}

# quit_restarted: the copy the setup or the uninstaller started quits from its menu.
no_process_of_ours() { processes_of "$exe_win"; [ -z "$out" ]; }
quit_restarted() {
  menu_keys Up Return
  wait_for no_process_of_ours || fail "the copy started again did not quit: $out"
  run_probe wait-tray-icons 0 "$LIMIT_MS" || fail "the icon stayed after quit: $out"
}

# The README's batch lines for an administrator's uninstall (the block with
# _?=), run by cmd as admin-uninstall.bat after the sed EDIT (none: as they
# stand); the status they print is in $out.
awk '/^```bat$/ { lines = ""; inside = 1; next } /^```$/ { if (inside && lines ~ /_\?=/) printf "%s", lines; inside = 0 }
     inside { lines = lines $0 "\r\n" }' "$kit_root/README.md" >"$work/lines.bat"
grep -q '_?=' "$work/lines.bat" || fail "no batch lines with _?= in the README"
admin_uninstall() {
  { printf '@echo off\r\n'; sed -e "${1:-}" "$work/lines.bat"; } >"$work/admin-uninstall.bat"
  [ -z "${1:-}" ] || ! cmp -s <(sed -e "$1" "$work/lines.bat") "$work/lines.bat" \
    || fail "the README's batch lines no longer match [$1]"
  : >"$work/admin.log"
  start admin cmd /c "$(windows_path "$work/admin-uninstall.bat")"
  expect_exit admin 0 "(cmd)"
  out=$(tr -d '\r' <"$work/admin.log" | grep -E '^[0-9]+$' | tail -n 1)
}

# It returns at once: a copy of it in %TEMP% does the work.
uninstaller_copy_running() {
  probe processes
  grep -qiE '\\~nsu[^\\]*\.tmp\\Un\.exe$' <<<"$out"
}

# winget_manifest VERSION: in $winget[NAME] what winget does with the setup of
# VERSION, from the manifest beside it (scripts/manifests.py winget-setup): the
# switches it runs it with, and the Apps entry it then looks for.
declare -A winget
winget_manifest() {
  local lines name value
  lines=$(/usr/bin/python3 "$kit_root/scripts/manifests.py" winget-setup "$(dirname "$setup")" "$1" 2>&1) \
    || fail "no winget manifest of $1 beside the setups: $lines"
  winget=()
  while IFS=$'\t' read -r name value; do winget[$name]=$value; done <<<"$lines"
}

# winget_entry: the Apps entry that manifest names (its key, the product code,
# and its values) is the one the setup wrote.
winget_entry() {
  local name
  [ "${APPS_KEY%\\*}\\${winget[ProductCode]}" = "$APPS_KEY" ] \
    || fail "the winget manifest's ProductCode [${winget[ProductCode]}] is not the Apps entry's key"
  for name in DisplayName Publisher DisplayVersion; do
    expect_value "$APPS_KEY" "$name" "REG_SZ ${winget[$name]}"
  done
}

expect_clean_desktop

# On Windows 7 the installer refuses (Qt 6 needs Windows 10) and installs
# nothing. Wine reads the version it reports as each process starts.
windows_version
[[ $out == 10.* ]] || fail "the prefix says Windows $out, not 10"
reg_set "$WINE_KEY" Version REG_SZ win7
windows_version
[[ $out == 6.1.* ]] || fail "the prefix says Windows $out after choosing Windows 7"
note "$old_version on Windows 7"
start refused "$setup" /S
wait_exit refused
[ -e "$inst" ] && fail "installed on Windows 7 (status $out)"
reg_key_exists "$APPS_KEY" && fail "an Apps entry on Windows 7"
reg_set "$WINE_KEY" Version REG_SZ win10

note "silent install of $old_version, as winget runs it"
winget_manifest "$old_version"
# Unquoted: the switches are words.
start setup "$setup" ${winget[Silent]}
wait_exit setup
installed "$old_version"
winget_entry
probe file-version "$exe_win"
[ "$out" = "$old_version.0 $old_version" ] || fail "the installed exe's version: $out"

note "the installed program pastes"
clipvane_exe=$exe_win
start_clipvane
start_notepad
probe set-text "installed and pasting"
settle_capture
paste_digit 1 "installed and pasting"
# Wine's menu builder is off: the shortcut made no menu entry in this machine's
# home. An entry Wine makes names its prefix (Exec=env WINEPREFIX=...); the
# entries of other prefixes and programs are no concern of this test.
found=$(grep -rlsF -- "$WINEPREFIX" "$HOME/.local/share/applications" "$HOME/Desktop")
[ -z "$found" ] || fail "menu entries of this prefix in the host's home: $found"

quit_from_menu

# A copy started through the short 8.3 name of its folder, its popup never
# opened: Windows reports it by that name, and it is the installed one all the same.
probe short-path "$exe_win"
short_win=$out
[ "${short_win,,}" != "${exe_win,,}" ] || fail "no short name for $exe_win: $out"
note "started as $short_win"
clipvane_exe=$short_win
start_clipvane
processes_of "$short_win"
before=$out
[ -n "$before" ] && [ "$(wc -l <<<"$before")" -eq 1 ] || fail "not one process of $short_win: [$before]"
pins=$(pins_file)

note "an upgrade to $new_version while another program holds a file: nothing written"
winget_manifest "$new_version"
installed_hashes
old_hashes=$out
start holder "$probe_exe" hold-file "$inst_win\\styles\\qwindowsvistastyle.dll" "$LIMIT_MS"
wait_log holder '^held' || fail "could not hold qwindowsvistastyle.dll: $(cat "$work/holder.log")"
start held_upgrade "$upgrade" ${winget[Silent]}
expect_exit held_upgrade 2 "with a file held"
expect_exit clipvane 0 "closed by the upgrade"
restarted_after "$before"
note "started again: $out"
kept_whole "$old_version" "$old_hashes" "the stopped upgrade"
probe file-version "$exe_win"
[ "$out" = "$old_version.0 $old_version" ] || fail "the exe's version after the stopped upgrade: $out"
stop holder
quit_restarted
clipvane_exe=$short_win
start_clipvane
processes_of "$short_win"
before=$out

note "silent upgrade to $new_version while $old_version runs ($before)"
start upgrade "$upgrade" ${winget[Silent]}
expect_exit upgrade 0
# The installer asked the old process to close and started the new one: it
# ended as at quit, its pins saved.
expect_exit clipvane 0 "closed by the upgrade"
file_is "$pins" "$(hex '[]')" || fail "the closed copy saved no pins: $(od -c "$pins" 2>&1 | head -n 3)"
new_process() {
  processes_of "$exe_win"
  [ -n "$out" ] && [ "$out" != "$before" ]
}
wait_for new_process || fail "no new process of $exe_win after the upgrade: [$out]"
probe wait-mutex "$MUTEX" "$LIMIT_MS"
run_probe wait-tray-icons 1 "$LIMIT_MS" || fail "the upgraded program shows no tray icon: $out"
# Started up to its icon, with the installer gone: now count.
processes_of "$exe_win"
after=$out
[ "$(wc -l <<<"$after")" -eq 1 ] || fail "not one instance after the upgrade: [$after]"
read -r old_pid old_start <<<"$before"
read -r new_pid new_start <<<"$after"
[ "$new_start" -gt "$old_start" ] || fail "the instance after the upgrade ($after) is no newer than ($before)"
note "after the upgrade: $after"
installed "$new_version"
winget_entry
probe file-version "$exe_win"
[ "$out" = "$new_version.0 $new_version" ] || fail "the upgraded exe's version: $out"

focus_notepad
probe set-text "upgraded and pasting"
settle_capture
paste_digit 1 "upgraded and pasting"

note "a copy started by its short name again, for the uninstall"
# It holds a pin that it saves as it is closed: the file stays as the program
# writes it.
quit_restarted
printf '[\r\n  "kept pin"\r\n]' >"$pins"
pins_hex=$(file_hex "$pins")
clipvane_exe=$short_win
start_clipvane --keep-pins

# The user switched starting with Windows on, then disabled it in Startup apps.
# The copy names itself by its long path.
menu_keys Down Down Down Return
wait_for reg_value_exists "$RUN_KEY" "$TITLE" || fail "the autostart entry wrote no Run value"
expect_value "$RUN_KEY" "$TITLE" "REG_SZ \"$exe_win\""
reg_set "$STARTUP_APPROVED_KEY" "$TITLE" REG_BINARY "$DISABLED_MARK"

installed_hashes
new_hashes=$out
processes_of "$short_win"
running_copy=$out
# kept_all WHAT: after WHAT the program stays whole and registered, with its
# shortcut, its Apps entry, its uninstaller, its Run value and its mark.
kept_all() {
  kept_whole "$new_version" "$new_hashes" "$1"
  expect_value "$RUN_KEY" "$TITLE" "REG_SZ \"$exe_win\""
  reg_read "$STARTUP_APPROVED_KEY" "$TITLE" || fail "$1 removed the Startup apps mark"
  [ "${out^^}" = "REG_BINARY ${DISABLED_MARK^^}" ] || fail "the Startup apps mark after $1: $out"
}

note "uninstalls pointed at another folder remove nothing and close nothing"
admin_uninstall 's|_?=%dir%|_?=C:\\Program Files\\KOVA Clipvane|'
[ "$out" = 2 ] || fail "the uninstall's status for another folder: [$out]: $(cat "$work/admin.log")"
kept_all "an uninstall from C:\\Program Files"
# Quoted, NSIS does not see its switch: the uninstaller returns at once with
# status 0 and hands its copy in %TEMP% the folder it ran from.
admin_uninstall 's|_?=%dir%|"_?=%dir%"|'
[ "$out" = 0 ] || fail "the quoted uninstall's status: [$out]: $(cat "$work/admin.log")"
uninstaller_copy_gone() { ! uninstaller_copy_running; }
wait_for uninstaller_copy_gone || fail "the quoted uninstall's copy in %TEMP% still runs"
kept_all "an uninstall with _?= quoted"
# Interactively it says so.
cp "$inst/Uninstall.exe" "$work/Uninstall.exe"
start_with_env wrong_folder "$EN_ENV" "$(windows_path "$work/Uninstall.exe")" "_?=${inst_win%\\*}"
wait_for box_says "Nothing was removed: KOVA Clipvane is installed for you in" \
  || fail "no box saying that nothing was removed: $out"
grep -qF "$inst_win" <<<"$out" || fail "the box does not name the installed folder: $out"
shot_window "$DIALOG" "$out_dir/uninstall-another-folder-en.png"
probe keys Return
expect_exit wrong_folder 2 "for another folder"
kept_all "an interactive uninstall from another folder"
processes_of "$short_win"
[ "$out" = "$running_copy" ] && running clipvane || fail "the running copy changed: [$out], was [$running_copy]"

note "an uninstall that cannot remove a file, waited for as the README tells an administrator"
# The README's own lines, while another program has a DLL loaded, as a copy
# running in another session has: the copy closed here can start again.
start holder "$probe_exe" load-dll "$inst_win\\Qt6Core.dll" "$LIMIT_MS"
wait_log holder '^held' || fail "could not load Qt6Core.dll: $(cat "$work/holder.log")"
admin_uninstall
[ "$out" = 2 ] || fail "the uninstall's status with a file held: [$out]: $(cat "$work/admin.log")"
expect_exit clipvane 0 "closed by the uninstall"
# Every file was checked before any went, and the copy it closed runs again.
restarted_after "$running_copy"
kept_all "the stopped uninstall"
stop holder
# Quit, and started by the short name again.
quit_restarted
start_clipvane --keep-pins

# Started through the folder's short name in capitals, the uninstaller hands
# its copy that spelling: the same folder as the Apps entry's all the same.
short_dir=${short_win%\\*}
note "silent uninstall, from ${short_dir^^}"
start uninstall "${short_dir^^}\\Uninstall.exe" /S
wait_exit uninstall
# Asked to close by the copy in %TEMP%, it ends as at quit.
expect_exit clipvane 0 "closed by the uninstall"
# The copy removes the Apps entry last.
uninstalled() { ! reg_key_exists "$APPS_KEY" && ! uninstaller_copy_running; }
if ! wait_for uninstalled; then
  reg_key_exists "$APPS_KEY" && fail "the uninstall did not finish: the Apps entry is still there"
  fail "the uninstall did not finish: its copy in %TEMP% still runs"
fi
if [ -e "$inst" ]; then
  fail "left in the install folder: $(cd "$inst" && find . | tr '\n' ' ')"
fi
[ -e "$shortcut" ] && fail "the Start menu shortcut is still there"
reg_value_exists "$RUN_KEY" "$TITLE" && fail "the Run value is still there: $(tr -d '\r' <"$work/reg.out")"
reg_value_exists "$STARTUP_APPROVED_KEY" "$TITLE" && fail "the Startup apps mark is still there"
run_probe wait-no-mutex "$MUTEX" "$LIMIT_MS" || fail "the program still runs after the uninstall"
processes_of "$exe_win"
[ -z "$out" ] || fail "processes of $exe_win after the uninstall: $out"
file_is "$pins" "$pins_hex" || fail "pins.json changed: $(od -c "$pins" | head -n 5)"
note "passed"
