# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 against the MinGW
# build of Qt: Qt's own toolchain file, from wherever that Qt was unpacked.
# QT6_MINGW_PREFIX (the environment's, or -D) names the folder, /opt/qt6-mingw by
# default; scripts/setup.sh unpacks to the same folder.
if(NOT QT6_MINGW_PREFIX)
  if(NOT "$ENV{QT6_MINGW_PREFIX}" STREQUAL "")
    set(QT6_MINGW_PREFIX "$ENV{QT6_MINGW_PREFIX}")
  else()
    set(QT6_MINGW_PREFIX /opt/qt6-mingw)
  endif()
endif()
set(clipvane_qt_toolchain "${QT6_MINGW_PREFIX}/toolchain/qt6-mingw-toolchain.cmake")
if(NOT EXISTS "${clipvane_qt_toolchain}")
  message(FATAL_ERROR "No Qt for MinGW in ${QT6_MINGW_PREFIX} (no ${clipvane_qt_toolchain}): "
                      "run scripts/setup.sh with the same QT6_MINGW_PREFIX; docs/building-qt.md says how the "
                      "archive it unpacks is made.")
endif()
# Qt's file takes the prefix from QT6_MINGW_PREFIX and keeps it in the cache.
include("${clipvane_qt_toolchain}")
