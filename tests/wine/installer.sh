#!/usr/bin/env bash
# The per-user installer from its setup exe alone, in a fresh prefix that says
# Windows 10: a silent install puts the shipped files, the Start menu shortcut
# and the Apps entry in place, and the installed program pastes; a silent
# upgrade while it runs ends with one instance, a new process of the new
# version; a silent uninstall leaves nothing of ours behind but the pins. The
# running copy, started by its short 8.3 name, is asked to close and ends by
# itself, status 0; an uninstall that cannot remove a file removes nothing and
# ends with status 2, as the README's administrator sees it.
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

note "silent upgrade to $new_version while $old_version runs ($before)"
winget_manifest "$new_version"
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
menu_keys Up Return
no_process_of_ours() { processes_of "$exe_win"; [ -z "$out" ]; }
wait_for no_process_of_ours || fail "the upgraded copy did not quit: $out"
run_probe wait-tray-icons 0 "$LIMIT_MS" || fail "the icon stayed after quit: $out"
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

note "an uninstall that cannot remove a file, waited for as the README tells an administrator"
# The README's own lines, run by cmd, while another program holds a DLL open.
awk '/^```bat$/ { lines = ""; inside = 1; next } /^```$/ { if (inside && lines ~ /_\?=/) printf "%s", lines; inside = 0 }
     inside { lines = lines $0 "\r\n" }' "$kit_root/README.md" >"$work/lines.bat"
grep -q '_?=' "$work/lines.bat" || fail "no batch lines with _?= in the README"
{ printf '@echo off\r\n'; cat "$work/lines.bat"; } >"$work/admin-uninstall.bat"
start holder "$probe_exe" hold-file "$inst_win\\Qt6Core.dll" "$LIMIT_MS"
wait_log holder '^held' || fail "could not hold Qt6Core.dll: $(cat "$work/holder.log")"
start admin cmd /c "$(windows_path "$work/admin-uninstall.bat")"
expect_exit admin 0 "(cmd)"
status=$(tr -d '\r' <"$work/admin.log" | grep -E '^[0-9]+$' | tail -n 1)
[ "$status" = 2 ] || fail "the uninstall's status with a file held: [$status]: $(cat "$work/admin.log")"
expect_exit clipvane 0 "closed by the uninstall"
# Every file was checked before any went: the program stays whole, with its
# shortcut, its Apps entry, its uninstaller and its Run value.
installed "$new_version"
[ -f "$inst/Uninstall.exe" ] || fail "Uninstall.exe is gone"
expect_value "$RUN_KEY" "$TITLE" "REG_SZ \"$exe_win\""
stop holder
# It starts as before, by the short name again.
start_clipvane --keep-pins

note "silent uninstall"
start uninstall "$inst_win\\Uninstall.exe" /S
wait_exit uninstall
# Asked to close by the copy in %TEMP%, it ends as at quit.
expect_exit clipvane 0 "closed by the uninstall"
# It returns at once: a copy of it in %TEMP% does the work, and removes the Apps
# entry last.
uninstaller_copy_running() {
  probe processes
  grep -qiE '\\~nsu[^\\]*\.tmp\\Un\.exe$' <<<"$out"
}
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
