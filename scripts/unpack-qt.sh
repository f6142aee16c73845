#!/usr/bin/env bash
# Unpacks Qt for MinGW into exactly QT6_MINGW_PREFIX (default /opt/qt6-mingw;
# the archive's top folder is qt6-mingw/, whatever the prefix is called) unless
# the prefix already holds this very archive. The archive's SHA-256 is noted in
# the prefix (qt6-mingw-archive.sha256) as it is unpacked; a prefix without the
# note, or with another archive's, is unpacked again, so that a rebuilt archive
# reaches every machine at its next set-up. Run by setup.sh.
#   QT6_MINGW_PREFIX  where Qt for MinGW goes; a prefix under one's home needs no root
#   CLIPVANE_SHARED   the folder whose toolchains/ holds the archive (default ../shared)
#
# The new tree is unpacked beside the prefix and put in its place only once it
# is whole, so that an unpack stopped at any moment never leaves a half prefix
# behind that looks complete; builds that use the old one meanwhile keep
# working. One unpack at a time: others wait, then find the prefix done.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
shared=${CLIPVANE_SHARED:-$here/../shared}
qt_prefix=${QT6_MINGW_PREFIX:-/opt/qt6-mingw}
qt_prefix=${qt_prefix%/}
qt_archive=$shared/toolchains/qt6-mingw-6.4.2.tar.xz
readonly NOTE=qt6-mingw-archive.sha256

whole() { [ -f "$qt_prefix/lib/cmake/Qt6/Qt6Config.cmake" ]; }

if [ ! -f "$qt_archive" ]; then
  if whole; then
    echo "unpack-qt.sh: keeping $qt_prefix: there is no $qt_archive to compare it with." >&2
    exit 0
  fi
  echo "unpack-qt.sh: the Qt for MinGW archive $qt_archive is missing; docs/building-qt.md says how to build it (or set CLIPVANE_SHARED to the folder whose toolchains/ holds it)." >&2
  exit 1
fi
sha256=$(sha256sum "$qt_archive" | cut -d' ' -f1)
holds_archive() { whole && [ "$(cut -d' ' -f1 "$qt_prefix/$NOTE" 2>/dev/null)" = "$sha256" ]; }
holds_archive && exit 0

parent=$(dirname "$qt_prefix")
name=$(basename "$qt_prefix")
mkdir -p "$parent"
# The lock is the parent folder itself: nothing is left behind to lock with.
exec 9<"$parent"
flock 9
holds_archive && exit 0

if whole; then
  echo "unpack-qt.sh: $qt_prefix holds another Qt archive than $qt_archive (or one not noted); unpacking it again." >&2
fi
# What an unpack stopped half-way left beside the prefix.
rm -rf "$parent/.$name.unpacking."* "$parent/.$name.replaced."*
new=$(mktemp -d "$parent/.$name.unpacking.XXXXXX")
tar -C "$new" --strip-components=1 -xJf "$qt_archive"
# The note comes last: a tree with it is whole.
printf '%s  %s\n' "$sha256" "$(basename "$qt_archive")" >"$new/$NOTE"
chmod u=rwx,go=rx "$new"
if [ -e "$qt_prefix" ]; then
  old=$parent/.$name.replaced.$$
  mv -T "$qt_prefix" "$old"
  mv -T "$new" "$qt_prefix"
  rm -rf "$old"
else
  mv -T "$new" "$qt_prefix"
fi
