#!/usr/bin/env bash
# Installs everything both builds and their tests need. Idempotent and quiet:
# a second run on a set-up machine takes a few seconds.
#   QT6_MINGW_PREFIX  where Qt for MinGW goes (default /opt/qt6-mingw)
#   CLIPVANE_SHARED   the folder whose toolchains/ holds its archive (default ../shared)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
shared=${CLIPVANE_SHARED:-$here/../shared}
qt_prefix=${QT6_MINGW_PREFIX:-/opt/qt6-mingw}

packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools rapidjson-dev
  wine wine64 fonts-wine xvfb xauth x11-utils xdotool imagemagick
  fonts-vlgothic fonts-symbola locales zip unzip
  clang libclang-rt-14-dev
  # the installer, signing, reading resources back, rendering the icon
  nsis osslsigncode openssl icoutils librsvg2-bin libxml2-utils
  # the package managers' manifests, written and checked against their schemas
  python3-yaml python3-jsonschema
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null 2>&1 \
    || apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Wine falls back to English silently when a locale is missing; the tests use both.
for l in ja_JP en_US; do
  locale -a 2>/dev/null | grep -qi "^$l\.utf-\?8\$" || localedef -i "$l" -f UTF-8 "$l.UTF-8"
done

# Qt for MinGW, unpacked into exactly QT6_MINGW_PREFIX (the archive's top folder
# is qt6-mingw/, whatever the prefix is called); a prefix under one's home needs no root.
qt_archive=$shared/toolchains/qt6-mingw-6.4.2.tar.xz
if [ ! -f "$qt_prefix/lib/cmake/Qt6/Qt6Config.cmake" ]; then
  if [ ! -f "$qt_archive" ]; then
    echo "setup.sh: the Qt for MinGW archive $qt_archive is missing; docs/building-qt.md says how to build it (or set CLIPVANE_SHARED to the folder whose toolchains/ holds it)." >&2
    exit 1
  fi
  mkdir -p "$qt_prefix"
  tar -C "$qt_prefix" --strip-components=1 -xJf "$qt_archive"
fi
