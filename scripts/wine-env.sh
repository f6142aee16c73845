# Sourced by the test and run scripts: a Wine prefix of the project's own, one
# virtual desktop the size of a private Xvfb screen, and a wineserver kept alive.
#   wine_env_start <prefix> <display-number>    wine_env_stop
qt_prefix=${QT6_MINGW_PREFIX:-/opt/qt6-mingw}
gcc_dll_dir=$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix 2>/dev/null | sort -V | tail -n 1)

wine_env_start() {
  export WINEPREFIX=$1
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEPATH="$qt_prefix/bin;$gcc_dll_dir;/usr/x86_64-w64-mingw32/lib"
  export WINEQT_FORCE_STDERR_LOGGING=1
  # Wine must never see a colour-emoji font (Qt crashes on it): host fonts are
  # offered through a fontconfig of our own with just the two we need.
  export FONTCONFIG_FILE=$WINEPREFIX/fonts.conf
  local display=$2
  # A display already taken (another run on this machine) moves us to the next free one.
  while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
  if [ -z "${CLIPVANE_KEEP_DISPLAY:-}" ]; then
    Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    wine_env_xvfb=$!
    export DISPLAY=":$display"
    for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  fi
  if [ ! -f "$WINEPREFIX/.clipvane-ready-3" ]; then
    mkdir -p "$WINEPREFIX"
    cat > "$FONTCONFIG_FILE" <<'XML'
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/vlgothic</dir>
  <dir>/usr/share/fonts/truetype/ancient-scripts</dir>
  <cachedir>~/.cache/fontconfig</cachedir>
</fontconfig>
XML
    wine wineboot --init >/dev/null 2>&1 || true
    wineserver -w
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
    cat > "$WINEPREFIX/clipvane.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="e2e"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"e2e"="1024x768"

; The taskbar with its notification area, whatever process makes the desktop.
[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops\e2e]
"EnableShell"=dword:00000001

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"MS UI Gothic"="VL PGothic"
"MS PGothic"="VL PGothic"
"MS Gothic"="VL Gothic"
"Yu Gothic UI"="VL PGothic"
"Meiryo UI"="VL PGothic"
; Qt tries these two for every character it finds in no other font, but offers
; Symbola only beside Latin text: an emoji next to Japanese would be a box.
"Segoe UI Emoji"="Symbola"
"Segoe UI Symbol"="Symbola"
REG
    wine regedit /S "$(winepath -w "$WINEPREFIX/clipvane.reg" 2>/dev/null)" >/dev/null 2>&1
    wineserver -k || true
    wineserver -w || true
    touch "$WINEPREFIX/.clipvane-ready-3"
  fi
  wineserver -p >/dev/null 2>&1 || true
}

wine_env_stop() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  if [ -n "${wine_env_xvfb:-}" ]; then
    kill "$wine_env_xvfb" 2>/dev/null || true
    wait "$wine_env_xvfb" 2>/dev/null || true
    wine_env_xvfb=
  fi
}
