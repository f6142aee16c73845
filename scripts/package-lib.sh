# Sourced by bundle.sh and installer.sh: which build to package, and the staging
# of clipvane.exe with what packaging/files.txt lists, stripped and signed.
package_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
qt_prefix=${QT6_MINGW_PREFIX:-/opt/qt6-mingw}
# Output folder: dist/ unless CLIPVANE_DIST_DIR says otherwise (the tests use their own).
dist_dir=${CLIPVANE_DIST_DIR:-$package_root/dist}

# One commit, the same bytes: the commit's time stands for "now" wherever the
# packages carry a time (strip's PE time stamps, the files' times in the zip
# and in the setup), unless SOURCE_DATE_EPOCH is given. Outside a git checkout
# the newest file of the sources stands for the commit.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$package_root" log -1 --format=%ct 2>/dev/null || true)
  [ -n "$SOURCE_DATE_EPOCH" ] || SOURCE_DATE_EPOCH=$(find "$package_root/CMakeLists.txt" "$package_root/app" \
    "$package_root/packaging" -type f -printf '%T@\n' | sort -n | tail -n 1 | cut -d. -f1)
fi
export SOURCE_DATE_EPOCH

# package_build: sets up the machine, builds clipvane.exe and sets $build_dir.
#   CLIPVANE_BUILD_DIR         an already configured Windows build to use
#   CLIPVANE_AS_BUILT=1        with it, package clipvane.exe as it is, unbuilt: for
#                              the build's own targets (ninja cannot run inside itself)
#   CLIPVANE_VERSION_OVERRIDE  the same sources under another version number, for
#                              upgrade tests: configured in build/windows-<version>,
#                              or in CLIPVANE_BUILD_DIR when that is given too
#   CLIPVANE_NO_SETUP=1        no scripts/setup.sh: for the build's own targets, since
#                              a build installs nothing (set-up comes first, as in test.sh)
#   none of them               the "windows" preset's build (build/windows)
package_build() {
  if [ -n "${CLIPVANE_VERSION_OVERRIDE:-}" ]; then
    [ "${CLIPVANE_NO_SETUP:-}" = 1 ] || bash "$package_root/scripts/setup.sh"
    build_dir=$(realpath -m "${CLIPVANE_BUILD_DIR:-$package_root/build/windows-$CLIPVANE_VERSION_OVERRIDE}")
    (cd "$package_root" && cmake --preset windows -B "$build_dir" \
       -DCLIPVANE_VERSION_OVERRIDE="$CLIPVANE_VERSION_OVERRIDE" -DCLIPVANE_TESTS=OFF >/dev/null)
    cmake --build "$build_dir" --target clipvane
  elif [ -n "${CLIPVANE_BUILD_DIR:-}" ]; then
    [ "${CLIPVANE_NO_SETUP:-}" = 1 ] || bash "$package_root/scripts/setup.sh"
    build_dir=$(cd "$CLIPVANE_BUILD_DIR" && pwd)
    [ "${CLIPVANE_AS_BUILT:-}" = 1 ] || cmake --build "$build_dir" --target clipvane
  else
    bash "$package_root/scripts/build-windows.sh"
    build_dir=$package_root/build/windows
  fi
  version_nsh=$build_dir/packaging/version.nsh
  [ -f "$version_nsh" ] || { echo "no $version_nsh: is $build_dir a configured Windows build?" >&2; return 1; }
  version=$(build_value CLIPVANE_VERSION)
  maker_url=$(build_value CLIPVANE_MAKER_URL)
}

# build_value NAME: a value CMake wrote for the packages (packaging/version.nsh.in).
build_value() {
  sed -n "s/^!define $1 \"\(.*\)\"\$/\1/p" "$version_nsh"
}

# shipped_files: "<source><TAB><path in the package>" for every file that ships,
# clipvane.exe first.
shipped_files() {
  local gcc_dll_dir from file into source
  gcc_dll_dir=$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix | sort -V | tail -n 1)
  printf '%s\t%s\n' "$build_dir/clipvane.exe" clipvane.exe
  while read -r from file into; do
    case $from in
      '' | '#'*) continue ;;
      qt) source=$qt_prefix/$file ;;
      gcc) source=$gcc_dll_dir/$file ;;
      mingw) source=/usr/x86_64-w64-mingw32/$file ;;
      own) source=$package_root/packaging/$file ;;
      *) echo "packaging/files.txt: unknown source '$from'" >&2; return 1 ;;
    esac
    printf '%s\t%s\n' "$source" "${into:+$into/}$(basename "$file")"
  done <"$package_root/packaging/files.txt"
}

# stage OUT: a fresh folder OUT with every shipped file, stripped, then signed
# (sign.sh: only when a certificate is given, and it says so when not).
stage() {
  local out=$1 source path list
  rm -rf "$out"
  mkdir -p "$out"
  list=$(shipped_files) || return 1
  while IFS=$'\t' read -r source path; do
    [ -f "$source" ] || { echo "missing: $source" >&2; return 1; }
    mkdir -p "$out/$(dirname "$path")"
    cp "$source" "$out/$path"
  done <<<"$list"
  # The MinGW runtime ships with symbols; a user needs none of them. Stripping
  # comes first: it rewrites the file, and would break a signature.
  find "$out" -name '*.exe' -o -name '*.dll' | xargs x86_64-w64-mingw32-strip --strip-unneeded
  find "$out" -name '*.txt' -exec sed -i 's/\r\?$/\r/' {} +
  # Every program file we ship is signed, our DLLs too (see the README).
  local files=()
  while IFS=$'\t' read -r source path; do
    case $path in *.exe | *.dll) files+=("$out/$path") ;; esac
  done <<<"$list"
  bash "$package_root/scripts/sign.sh" -i "$maker_url" "${files[@]}"
  set_package_times "$out"
}

# set_package_times FOLDER: every file and folder in it as the user receives it,
# whatever this machine's umask and clock: readable by all, and of the commit's time.
set_package_times() {
  chmod -R u=rwX,go=rX "$1"
  find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# write_manifests winget|scoop PACKAGE: that package manager's manifests of
# PACKAGE (the setup exe, the zip) beside it, from the build's values. Debian's
# Python: the one with the modules setup.sh installs, whatever PATH finds first.
write_manifests() {
  /usr/bin/python3 "$package_root/scripts/manifests.py" write "$1" "$2" "$version_nsh"
}

# signing_summary: one plain line on whether this run signed.
signing_summary() {
  if [ -n "${CLIPVANE_SIGN_PKCS12:-}" ]; then
    echo "Signed with the certificate in CLIPVANE_SIGN_PKCS12${CLIPVANE_SIGN_TIMESTAMP_URL:+, time-stamped}."
  else
    echo "NOT SIGNED: no certificate given (set CLIPVANE_SIGN_PKCS12, see the README)."
  fi
}
