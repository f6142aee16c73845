#!/usr/bin/env bash
# scripts/unpack-qt.sh on prefixes of its own, with two small stand-in archives:
# a prefix that holds the archive is kept without unpacking anything; one
# without the note, or with another archive's, is unpacked again; an unpack
# killed half-way leaves the prefix as it was (or none at all), never a half
# one, and the next run completes it; two runs at once unpack once; a missing
# archive keeps a whole prefix and stops without one.
#   unpack_qt.sh
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/clipvane-unpack-qt.XXXXXX")
children=()
cleanup() {
  local pid
  for pid in "${children[@]}"; do kill -9 "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
faults=0
fail() { echo "FAIL: $*"; faults=$((faults + 1)); }

# make_archive NAME CONTENT: a stand-in qt6-mingw-6.4.2.tar.xz whose Qt6Core.dll says CONTENT.
make_archive() {
  local tree=$work/trees/$1
  mkdir -p "$tree/qt6-mingw/lib/cmake/Qt6" "$tree/qt6-mingw/bin"
  echo "set(Qt6_FOUND TRUE)" >"$tree/qt6-mingw/lib/cmake/Qt6/Qt6Config.cmake"
  echo "$2" >"$tree/qt6-mingw/bin/Qt6Core.dll"
  mkdir -p "$work/archives/$1/toolchains"
  tar -C "$tree" -cJf "$work/archives/$1/toolchains/qt6-mingw-6.4.2.tar.xz" qt6-mingw
}
make_archive a "Qt from archive A"
make_archive b "Qt from archive B"
sha_of() { sha256sum "$work/archives/$1/toolchains/qt6-mingw-6.4.2.tar.xz" | cut -d' ' -f1; }

# tar behind a stand-in that logs each call and, when told, unpacks only part
# of the archive (lib/, Qt6Config.cmake and all) and then stops there, to be killed.
mkdir -p "$work/bin"
real_tar=$(command -v tar)
cat >"$work/bin/tar" <<EOF
#!/usr/bin/env bash
echo "\$*" >>"$work/tar.log"
if [ -n "\${STOP_HALF_WAY:-}" ]; then
  "$real_tar" "\$@" qt6-mingw/lib
  echo \$\$ >"\$STOP_HALF_WAY"
  exec sleep 600
fi
if [ -n "\${WAIT_FOR:-}" ]; then
  while [ ! -e "\$WAIT_FOR" ]; do sleep 0.05; done
fi
exec "$real_tar" "\$@"
EOF
chmod +x "$work/bin/tar"

prefix=$work/opt/qt6-mingw
# unpack ARCHIVE: scripts/unpack-qt.sh for $prefix from that archive; its output in $out.
unpack() {
  out=$(CLIPVANE_SHARED=$work/archives/$1 QT6_MINGW_PREFIX=$prefix PATH=$work/bin:$PATH \
        bash "$root/scripts/unpack-qt.sh" 2>&1)
}
tar_calls() { [ -f "$work/tar.log" ] && wc -l <"$work/tar.log" || echo 0; }
# holds ARCHIVE: $prefix is whole, from that archive, and noted as it.
holds() {
  local what=$1 why=$2
  grep -qx "Qt from archive ${what^^}" "$prefix/bin/Qt6Core.dll" 2>/dev/null \
    || fail "$why: the prefix does not hold archive $what's Qt6Core.dll"
  [ -f "$prefix/lib/cmake/Qt6/Qt6Config.cmake" ] || fail "$why: no Qt6Config.cmake"
  [ "$(cut -d' ' -f1 "$prefix/qt6-mingw-archive.sha256" 2>/dev/null)" = "$(sha_of "$what")" ] \
    || fail "$why: the note does not name archive $what: $(cat "$prefix/qt6-mingw-archive.sha256" 2>&1)"
}
no_leftovers() {
  local left
  left=$(find "$(dirname "$prefix")" -mindepth 1 -maxdepth 1 ! -name qt6-mingw)
  [ -z "$left" ] || fail "$1: left beside the prefix: $left"
}

# A fresh machine: unpacked, and noted.
unpack a || fail "first unpack: $out"
holds a "first unpack"
no_leftovers "first unpack"

# The same archive again: kept as it is, nothing unpacked.
touch "$prefix/marker"
calls=$(tar_calls)
unpack a || fail "second run: $out"
[ "$(tar_calls)" -eq "$calls" ] || fail "a prefix that holds the archive was unpacked again"
[ -f "$prefix/marker" ] || fail "a prefix that holds the archive was replaced"

# A prefix whose note names another archive: unpacked again, whole.
unpack b || fail "another archive: $out"
holds b "another archive"
[ -f "$prefix/marker" ] && fail "the prefix of another archive was kept"
grep -q 'unpacking it again' <<<"$out" || fail "replacing a prefix was not said: $out"
no_leftovers "another archive"

# A prefix without the note, as every one unpacked before the note was: again.
touch "$prefix/marker"
rm "$prefix/qt6-mingw-archive.sha256"
unpack b || fail "no note: $out"
holds b "no note"
[ -f "$prefix/marker" ] && fail "a prefix without the note was kept"

# Killed half-way, with Qt6Config.cmake already unpacked: the old prefix stays,
# whole; the next run completes the new one and clears what was left.
# kill_half_way ARCHIVE: unpack-qt.sh stopped inside tar, then killed with it.
kill_half_way() {
  local stopped=$work/stopped pid shim
  rm -f "$stopped"
  CLIPVANE_SHARED=$work/archives/$1 QT6_MINGW_PREFIX=$prefix PATH=$work/bin:$PATH STOP_HALF_WAY=$stopped \
    bash "$root/scripts/unpack-qt.sh" >"$work/killed.log" 2>&1 &
  pid=$!
  children+=("$pid")
  local tries=0
  until [ -s "$stopped" ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 600 ] || { fail "the unpack never got half-way: $(cat "$work/killed.log")"; return; }
    kill -0 "$pid" 2>/dev/null || { fail "the unpack ended before half-way: $(cat "$work/killed.log")"; return; }
    sleep 0.05
  done
  shim=$(cat "$stopped")
  children+=("$shim")
  kill -9 "$pid" "$shim"
  wait "$pid" 2>/dev/null
}
kill_half_way a
holds b "killed half-way over a whole prefix"
unpack a || fail "after the kill: $out"
holds a "after the kill"
no_leftovers "after the kill"

# Killed half-way on a fresh machine: no prefix at all rather than half of one.
rm -rf "$prefix"
kill_half_way b
[ -e "$prefix" ] && fail "an unpack killed half-way on a fresh machine left $prefix: $(ls -R "$prefix" | head)"
unpack b || fail "fresh, after the kill: $out"
holds b "fresh, after the kill"
no_leftovers "fresh, after the kill"

# Two set-ups at once over a prefix without the note: the second waits for the
# first and finds its work done; the archive is unpacked once.
rm "$prefix/qt6-mingw-archive.sha256"
rm -f "$work/tar.log" "$work/go"
CLIPVANE_SHARED=$work/archives/a QT6_MINGW_PREFIX=$prefix PATH=$work/bin:$PATH WAIT_FOR=$work/go \
  bash "$root/scripts/unpack-qt.sh" >"$work/first.log" 2>&1 &
first=$!
children+=("$first")
tries=0
until [ "$(tar_calls)" -ge 1 ]; do
  tries=$((tries + 1)); [ "$tries" -lt 600 ] || { fail "the first unpack never started"; break; }
  sleep 0.05
done
CLIPVANE_SHARED=$work/archives/a QT6_MINGW_PREFIX=$prefix PATH=$work/bin:$PATH \
  bash "$root/scripts/unpack-qt.sh" >"$work/second.log" 2>&1 &
second=$!
children+=("$second")
# The second is waiting for the lock once its flock runs.
tries=0
until pgrep -P "$second" -x flock >/dev/null; do
  tries=$((tries + 1))
  [ "$tries" -lt 600 ] || { fail "the second set-up never waited for the lock: $(cat "$work/second.log")"; break; }
  kill -0 "$second" 2>/dev/null || { fail "the second set-up ended without waiting: $(cat "$work/second.log")"; break; }
  sleep 0.05
done
touch "$work/go"
wait "$first" || fail "the first of two set-ups: $(cat "$work/first.log")"
wait "$second" || fail "the second of two set-ups: $(cat "$work/second.log")"
[ "$(tar_calls)" -eq 1 ] || fail "two set-ups at once unpacked $(tar_calls) times"
holds a "two at once"
no_leftovers "two at once"

# No archive to compare with: a whole prefix is kept (and that is said); with
# no prefix either, the run stops and says where the archive should be.
mkdir -p "$work/archives/none"
unpack none || fail "no archive, whole prefix: $out"
holds a "no archive"
grep -q 'keeping' <<<"$out" || fail "keeping a prefix it cannot compare was not said: $out"
rm -rf "$prefix"
if unpack none; then fail "no archive and no prefix ended with status 0"; fi
grep -q 'docs/building-qt.md' <<<"$out" || fail "a missing archive was not explained: $out"

if [ "$faults" -gt 0 ]; then
  echo "$faults fault(s)"
  exit 1
fi
echo "unpack-qt.sh: kept, replaced, killed half-way, two at once, no archive: all held"
