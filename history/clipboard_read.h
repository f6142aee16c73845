#pragma once
// What another program put on the clipboard, read by the capture itself within
// the bounds of each block, once, and only from an owner that answers.
#include <QImage>
#include <QString>

#include <optional>

// How long the capture waits for the clipboard's owner to answer before it asks
// for anything: an owner that does not is not asked, and the change is passed by.
inline constexpr unsigned CLIPBOARD_OWNER_WAIT_MS = 1000;

// True when the clipboard's owner answered within CLIPBOARD_OWNER_WAIT_MS, or
// there is none (a program that set its data and closed): then nobody is left
// to wait for.
bool clipboard_owner_answers();

// The clipboard's text (CF_UNICODETEXT), asked for once: its units up to the
// first NUL within the block, or all of them when it holds none (an odd last
// byte is no unit), with CR LF made LF as Qt's text() does. Nothing when it
// cannot be had.
std::optional<QString> read_clipboard_text();

// The clipboard's image as Qt would choose it (a DIBV5 the program set itself,
// then PNG, then a CF_DIB's DIBV5, then CF_DIB), decoded by Qt's readers from
// the very block that was checked. Null when none can be had, when a DIB does not fit its block, and
// without decoding when its header asks for more than budget bytes.
QImage read_clipboard_image(qint64 budget);

// The bytes an image of this size and format takes in memory.
qint64 image_bytes(QSize size, QImage::Format format);
