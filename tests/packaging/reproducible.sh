#!/usr/bin/env bash
# One commit, two builds, the same bytes: clipvane.exe is compiled twice from
# scratch, once from this source tree and once from a copy of it elsewhere, each
# in a build folder of its own, and packaged unsigned; the second under another
# time zone, locale and umask, and minutes later. Every shipped file, the zip,
# the setup and Uninstall.exe must be byte for byte the same. The second build
# then packaged with its clock a day on must differ in each of them but the
# uninstaller, so that a time that leaks in is seen, not hidden by a
# comparison that could not fail.
#   reproducible.sh WINDOWS_BUILD_DIR   (a configured Windows build: its version)
set -uo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/clipvane-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
faults=0
failed() { echo "FAIL: $*"; faults=$((faults + 1)); }
version=$(sed -n 's/^!define CLIPVANE_VERSION "\(.*\)"$/\1/p' "$build/packaging/version.nsh")
[ -n "$version" ] || { echo "FAIL: no version in $build/packaging/version.nsh"; exit 1; }

# The copy: the files git knows of, committed or not, and the history, so that
# the commit's time is found the same way.
git_dir=$(git -C "$root" rev-parse --absolute-git-dir 2>/dev/null) \
  || { echo "FAIL: $root is no git checkout: the packages take their time from its commit"; exit 1; }
mkdir -p "$work/b/src"
(cd "$root" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$work/b/src")

# run NAME SOURCE UMASK [ENV...]: a fresh Windows build of clipvane.exe from
# SOURCE, compiled (no compiler cache), then the bundle and the setup, unsigned.
run() {
  local name=$1 source=$2 mask=$3 log=$work/$1.log
  shift 3
  local dir=$work/$name
  mkdir -p "$dir"
  (
    cd "$source" || exit 1
    umask "$mask"
    unset CLIPVANE_SIGN_PKCS12 CLIPVANE_SIGN_PASSWORD_FILE CLIPVANE_VERSION_OVERRIDE SOURCE_DATE_EPOCH
    export CCACHE_DISABLE=1 CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
    export "$@"
    cmake --preset windows -B "$dir/build" -DCLIPVANE_TESTS=OFF >"$log" 2>&1 &&
      cmake --build "$dir/build" --target clipvane >>"$log" 2>&1 &&
      package "$source" "$dir" >>"$log" 2>&1
  ) || { tail -n 30 "$log"; failed "build $name"; return 1; }
}
# package SOURCE DIR: bundle.sh and installer.sh of SOURCE for DIR/build, into DIR/dist.
package() {
  local source=$1 dir=$2
  # A test installs nothing: set-up came first, as in the test command.
  export CLIPVANE_NO_SETUP=1 CLIPVANE_BUILD_DIR=$dir/build CLIPVANE_AS_BUILT=1 CLIPVANE_DIST_DIR=$dir/dist \
         CLIPVANE_INSTALLER_WORK=$dir/installer
  bash "$source/scripts/bundle.sh" && bash "$source/scripts/installer.sh"
}

# The files compared: those shipped (the bundle's folder), the zip, the setup, the uninstaller.
packages_of() {
  local dir=$1
  (cd "$dir/dist/KOVA-Clipvane" && find . -type f | sed 's|^\./|bundle/|')
  echo "KOVA-Clipvane-$version.zip"
  echo "KOVA-Clipvane-Setup-$version.exe"
  echo "Uninstall.exe"
}
path_of() {
  case $2 in
    bundle/*) echo "$1/dist/KOVA-Clipvane/${2#bundle/}" ;;
    Uninstall.exe) echo "$1/installer/Uninstall.exe" ;;
    *) echo "$1/dist/$2" ;;
  esac
}
# where_differs FILE1 FILE2: the first differing byte, named where it is a PE header's field.
where_differs() {
  local at pe field
  at=$(LC_ALL=C cmp "$1" "$2" 2>&1 | sed -n 's/.* \(byte\|char\) \([0-9]*\),.*/\2/p')
  [ -n "$at" ] || { LC_ALL=C cmp "$1" "$2" 2>&1 | head -n 1; return; }
  at=$((at - 1))
  pe=$(od -An -tu4 -j 60 -N 4 "$1" 2>/dev/null | tr -d ' ')
  field=
  if [ -n "$pe" ] && [ "$(head -c 2 "$1")" = MZ ]; then
    case $((at - pe)) in
      8 | 9 | 10 | 11) field=" (the PE header's TimeDateStamp)" ;;
      88 | 89 | 90 | 91) field=" (the PE header's CheckSum)" ;;
    esac
  fi
  echo "first at byte $at$field; sizes $(stat -c %s "$1") and $(stat -c %s "$2")"
}

started=$(date +%s)
run a "$root" 022 TZ=UTC LC_ALL=C.UTF-8 || exit 1
# zip keeps times in 2-second steps: a time that leaks in shows only from a later clock.
until [ $(($(date +%s) - started)) -ge 3 ]; do sleep 1; done
run b "$work/b/src" 077 GIT_DIR="$git_dir" TZ=Pacific/Kiritimati LC_ALL=ja_JP.UTF-8 || exit 1

list=$(packages_of "$work/a")
[ "$list" = "$(packages_of "$work/b")" ] || failed "the two builds ship different files:
$(diff <(echo "$list") <(packages_of "$work/b"))"
same=0
while read -r name; do
  a=$(path_of "$work/a" "$name") b=$(path_of "$work/b" "$name")
  if cmp -s "$a" "$b"; then
    same=$((same + 1))
  else
    failed "$name differs between the two builds: $(where_differs "$a" "$b")"
  fi
done <<<"$list"

# The same build packaged a day later, by its clock: every package must show it.
commit_time=$(git -C "$root" log -1 --format=%ct)
(
  cd "$work/b/src" || exit 1
  unset CLIPVANE_SIGN_PKCS12 CLIPVANE_SIGN_PASSWORD_FILE CLIPVANE_VERSION_OVERRIDE
  export SOURCE_DATE_EPOCH=$((commit_time + 86400))
  mkdir -p "$work/c"
  ln -s "$work/b/build" "$work/c/build"
  package "$work/b/src" "$work/c"
) >"$work/c.log" 2>&1 || { tail -n 30 "$work/c.log"; failed "packaging with the clock a day on"; }
for name in bundle/clipvane.exe bundle/Qt6Core.dll "KOVA-Clipvane-$version.zip" "KOVA-Clipvane-Setup-$version.exe"; do
  cmp -s "$(path_of "$work/a" "$name")" "$(path_of "$work/c" "$name")" \
    && failed "$name is the same with the clock a day on: this comparison would not see a time that leaks in"
done

if [ "$faults" -gt 0 ]; then
  echo "$faults fault(s)"
  exit 1
fi
echo "two builds, the same bytes: $same files (every shipped one, the zip, the setup, Uninstall.exe); $(($(date +%s) - started)) s"
