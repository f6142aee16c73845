# Sourced by the test and run scripts: a Wine prefix of the project's own, one
# virtual desktop the size of a private Xvfb screen, and a wineserver kept alive.
#   wine_env_start <prefix> [display-number]    wine_env_stop
#   wine_env_save FILE | wine_env_load FILE      (for processes that did not start it)
#   wine_env_export <prefix>                     (the variables alone: scripts/wine-run.sh)
# The private Xvfb takes the first free display from the number given, else from
# CLIPVANE_DISPLAY_FROM; with neither, Xvfb itself takes the first free one.
# wine_env_start says which it took.
# A new prefix takes, when they are set, CLIPVANE_DESKTOP_SIZE (WIDTHxHEIGHT,
# default 1024x768), CLIPVANE_LOG_PIXELS (Wine's display scaling in dpi) and
# CLIPVANE_WINDOWS_VERSION (the Windows it reports, as winecfg names it: win10).
qt_prefix=${QT6_MINGW_PREFIX:-/opt/qt6-mingw}
gcc_dll_dir=$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix 2>/dev/null | sort -V | tail -n 1)

# Every step is checked and a failure says which step it was: these scripts run
# under set -e, where a silent non-zero status would end a CI run unexplained.
wine_env_start() {
  wine_env_export "$1"
  if [ -z "${CLIPVANE_KEEP_DISPLAY:-}" ]; then
    wine_env_display "${2:-${CLIPVANE_DISPLAY_FROM:-}}" || return 1
    echo "wine_env_start: Xvfb on display $DISPLAY, Wine prefix $WINEPREFIX"
  else
    echo "wine_env_start: the X display $DISPLAY, Wine prefix $WINEPREFIX"
  fi
  if [ ! -f "$WINEPREFIX/.clipvane-ready-3" ]; then
    local attempt
    for attempt in 1 2 3; do
      wine_env_prepare && break
      echo "wine_env_start: could not prepare the prefix $WINEPREFIX (attempt $attempt): $wine_env_error"
      wineserver -k >/dev/null 2>&1 || true
      wineserver -w >/dev/null 2>&1 || true
      rm -rf "$WINEPREFIX"
      [ "$attempt" -lt 3 ] || return 1
    done
  fi
  wineserver -p >/dev/null 2>&1 </dev/null || true
}

# wine_env_export PREFIX: the variables every program of ours runs under Wine
# with, for PREFIX; WINEDEBUG keeps a value the caller gave (-all otherwise).
wine_env_export() {
  export WINEPREFIX=$1
  export WINEDEBUG=${WINEDEBUG:--all}
  # No .NET or Gecko prompts, and no menu entries or file types in the host's home.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  export WINEPATH="$qt_prefix/bin;$gcc_dll_dir;/usr/x86_64-w64-mingw32/lib"
  export WINEQT_FORCE_STDERR_LOGGING=1
  # WORKAROUND: Wine must never see a colour-emoji font (Qt crashes on it in
  # Wine): host fonts are offered through a fontconfig of our own with just the
  # two we need (written with the prefix, by wine_env_prepare).
  export FONTCONFIG_FILE=$WINEPREFIX/fonts.conf
}

# wine_env_display [N]: a private Xvfb, on the first free display from N on,
# or with no N on the first free one Xvfb finds itself. Xvfb writes its number
# to -displayfd once clients can connect, and ends at once when its display is
# taken, so nothing here looks for locks or sockets or polls the display.
wine_env_display() {
  local from=$1 fifo display= tries
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/clipvane-displayfd.XXXXXX")
  mkfifo -m 600 "$fifo" || { echo "wine_env_start: cannot make $fifo"; return 1; }
  for ((tries = 0; tries < 20; tries++)); do
    # It outlives a ctest set-up that starts it: it must hold none of its output
    # open, and the FIFO only until it has written the number.
    Xvfb ${from:+":$((from + tries))"} -displayfd 3 -screen 0 "${CLIPVANE_DESKTOP_SIZE:-1024x768}x24" \
      -nolisten tcp 3>"$fifo" >/dev/null 2>&1 </dev/null &
    wine_env_xvfb=$!
    # The number, or nothing once Xvfb has ended and closed its end.
    read -r -t 30 display <"$fifo" || display=
    if [ -n "$display" ] && kill -0 "$wine_env_xvfb" 2>/dev/null; then
      rm -f "$fifo"
      export DISPLAY=":$display"
      return 0
    fi
    kill "$wine_env_xvfb" 2>/dev/null || true
    wait "$wine_env_xvfb" 2>/dev/null || true
    wine_env_xvfb=
    [ -n "$from" ] || break
  done
  rm -f "$fifo"
  echo "wine_env_start: no X display could be started${from:+ from :$from on}"
  return 1
}

# One try at a new prefix: Wine's own files, its fonts, our desktop settings.
# Returns 1 with $wine_env_error set when a step fails.
wine_env_error=
wine_env_prepare() {
  wine_env_error=
  mkdir -p "$WINEPREFIX" || { wine_env_error="mkdir"; return 1; }
  cat > "$FONTCONFIG_FILE" <<'XML'
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/vlgothic</dir>
  <dir>/usr/share/fonts/truetype/ancient-scripts</dir>
  <cachedir>~/.cache/fontconfig</cachedir>
</fontconfig>
XML
  # WORKAROUND: wineboot's status says little; the prefix's files say whether it worked.
  wine wineboot --init >"$WINEPREFIX/wineboot.log" 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  if [ ! -f "$WINEPREFIX/system.reg" ] || [ ! -d "$WINEPREFIX/drive_c/windows/system32" ]; then
    wine_env_error="wineboot made no prefix: $(tail -n 3 "$WINEPREFIX/wineboot.log" | tr '\n' ' ')"
    return 1
  fi
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" \
    || { wine_env_error="copying Wine's fonts"; return 1; }
  cat > "$WINEPREFIX/clipvane.reg" <<REG
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]
"Desktop"="e2e"

[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]
"e2e"="${CLIPVANE_DESKTOP_SIZE:-1024x768}"
REG
  if [ -n "${CLIPVANE_LOG_PIXELS:-}" ]; then
    printf '\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"LogPixels"=dword:%08x\n' "$CLIPVANE_LOG_PIXELS" \
      >>"$WINEPREFIX/clipvane.reg"
  fi
  if [ -n "${CLIPVANE_WINDOWS_VERSION:-}" ]; then
    printf '\n[HKEY_CURRENT_USER\\Software\\Wine]\n"Version"="%s"\n' "$CLIPVANE_WINDOWS_VERSION" \
      >>"$WINEPREFIX/clipvane.reg"
  fi
  cat >> "$WINEPREFIX/clipvane.reg" <<'REG'

; The taskbar with its notification area, whatever process makes the desktop.
[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops\e2e]
"EnableShell"=dword:00000001

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"MS UI Gothic"="VL PGothic"
"MS PGothic"="VL PGothic"
"MS Gothic"="VL Gothic"
"Yu Gothic UI"="VL PGothic"
"Meiryo UI"="VL PGothic"
; WORKAROUND: Qt tries these two for every character it finds in no other font,
; but offers Symbola only beside Latin text: an emoji next to Japanese would be a box.
"Segoe UI Emoji"="Symbola"
"Segoe UI Symbol"="Symbola"
REG
  wine regedit /S "$(winepath -w "$WINEPREFIX/clipvane.reg" 2>/dev/null)" >"$WINEPREFIX/regedit.log" 2>&1 || true
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  # Wine writes the user's registry to user.reg once its server has ended.
  if ! grep -q '^"EnableShell"=dword:00000001' "$WINEPREFIX/user.reg" 2>/dev/null; then
    wine_env_error="the desktop settings are not in the registry: $(tail -n 3 "$WINEPREFIX/regedit.log" | tr '\n' ' ')"
    return 1
  fi
  touch "$WINEPREFIX/.clipvane-ready-3"
}

# wine_env_save FILE: the started environment, for the processes that share it
# without having started it (each ctest test is a process of its own).
wine_env_vars=(WINEPREFIX DISPLAY WINEDEBUG WINEDLLOVERRIDES WINEPATH WINEQT_FORCE_STDERR_LOGGING
  FONTCONFIG_FILE)
wine_env_save() {
  local name
  {
    for name in "${wine_env_vars[@]}"; do
      printf 'export %s=%q\n' "$name" "${!name-}"
    done
    printf 'wine_env_saved_xvfb=%q\n' "${wine_env_xvfb:-}"
  } >"$1"
}

# wine_env_load FILE: that environment in this shell; $wine_env_saved_xvfb is
# the Xvfb it started, if any.
wine_env_load() {
  [ -f "$1" ] && . "$1"
}

# wine_env_ready: this shell is in an environment wine_env_start made: its
# prefix, with a display that answers.
wine_env_ready() {
  [ -n "${WINEPREFIX:-}" ] && [ -f "$WINEPREFIX/.clipvane-ready-3" ] && [ -n "${DISPLAY:-}" ] \
    && [ -n "${WINEPATH:-}" ] && xdpyinfo -display "$DISPLAY" >/dev/null 2>&1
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
