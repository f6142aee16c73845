#include "win/clipboard_owner.h"

#include <QClipboard>
#include <QGuiApplication>

bool owns_clipboard() { return QGuiApplication::clipboard()->ownsClipboard(); }
