#!/usr/bin/env bash
# Installs everything both builds and their tests need. Idempotent and quiet:
# a second run on a set-up machine takes a few seconds.
#   QT6_MINGW_PREFIX  where Qt for MinGW goes (default /opt/qt6-mingw)
#   CLIPVANE_SHARED   the folder whose toolchains/ holds its archive (default ../shared)
# (scripts/unpack-qt.sh says how the prefix is kept in step with the archive)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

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

# Qt for MinGW, unpacked into exactly QT6_MINGW_PREFIX, and again whenever the
# archive is another than the one the prefix holds.
bash "$here/scripts/unpack-qt.sh"
