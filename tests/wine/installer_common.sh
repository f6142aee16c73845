# What the installer tests share, sourced after lib.sh: their setup exes and
# where those install.

# expect_setups EXE...: each setup exe has been built.
expect_setups() {
  local exe
  for exe in "$@"; do
    if [ ! -f "$exe" ]; then
      echo "$0: no $exe: build it with cmake --build build/windows --target installer_test_setups" >&2
      exit 2
    fi
  done
}

# setup_version EXE: the version in the name KOVA-Clipvane-Setup-<version>.exe.
setup_version() {
  local name
  name=$(basename "$1" .exe)
  echo "${name#KOVA-Clipvane-Setup-}"
}

# install_paths: once wine_test_init has made the prefix, the per-user install
# folder as Windows ($inst_win, and $exe_win the program in it) and Unix ($inst)
# name it.
install_paths() {
  user=$(id -un)
  inst_win="C:\\users\\$user\\AppData\\Local\\Programs\\KOVA Clipvane"
  exe_win="$inst_win\\clipvane.exe"
  inst="$WINEPREFIX/drive_c/users/$user/AppData/Local/Programs/KOVA Clipvane"
}

readonly APPS_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\KOVA Clipvane'

# The setup's and the uninstaller's pages, and their message boxes, are dialogs of this class.
readonly DIALOG='#32770'
# page_text: the setup window's controls with their texts, in $out.
page_text() { run_probe child-texts "$DIALOG"; }
page_holds() { page_text && grep -qF -- "$1" <<<"$out"; }
# wait_page TEXT: until the setup's window shows a page holding TEXT.
wait_page() { wait_for page_holds "$1" || fail "no page holding [$1]; it holds: $out"; }
# box_says TEXT: a message box in front holds TEXT (its text in $out).
box_says() { run_probe messagebox-text "$DIALOG" 2000 && grep -qF -- "$1" <<<"$out"; }
