#pragma once
// Small helpers shared by the tests.
#include "app/clipvane.h"
#include "app/texts.h"
#include "history/pins_file.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#ifndef Q_OS_WIN
#include "win/standin/standin.h"
#endif

namespace support {

// A controller whose capture is driven by the test: the clipboard's signal is
// disconnected, and copy() puts content on the real clipboard and then runs
// on_clipboard_changed once, exactly as one notification would.
struct DrivenController {
    Clipvane controller;
    DrivenController()
    {
        QObject::disconnect(QGuiApplication::clipboard(), nullptr, &controller, nullptr);
    }
    void copy(QMimeData *mime)
    {
        QGuiApplication::clipboard()->setMimeData(mime);
        settle();
        controller.on_clipboard_changed();
    }
    void copy_text(const QString &text)
    {
        auto *mime = new QMimeData;
        mime->setText(text);
        copy(mime);
    }
    void copy_image(const QImage &image)
    {
        auto *mime = new QMimeData;
        mime->setImageData(image);
        copy(mime);
    }
    // Lets Windows deliver its own notification of our write, which the
    // disconnected signal then drops.
    static void settle()
    {
#ifdef Q_OS_WIN
        QTest::qWait(30);
#endif
        QCoreApplication::processEvents();
    }
};

// PINS_FILE inside a fresh temporary folder for as long as it lives.
struct TemporaryPins {
    QTemporaryDir dir;
    TemporaryPins() { PINS_FILE = dir.filePath(QStringLiteral("pins.json")); }
    ~TemporaryPins() { PINS_FILE.clear(); }
    QByteArray read() const
    {
        QFile file(PINS_FILE);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

inline QImage solid_image(int w, int h, QRgb colour, QImage::Format format = QImage::Format_ARGB32)
{
    QImage image(w, h, format);
    image.fill(colour);
    return image;
}

// Runs the event loop one pass at a time until done() holds, so that the pass
// that made it hold is the last one run, and it is seen within a millisecond.
template <typename F>
bool step_until(F done, int timeout_ms = 5000)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(1);
        QCoreApplication::processEvents();
    }
    return true;
}

inline void reset_platform()
{
#ifndef Q_OS_WIN
    standin::reset();
#endif
}

}  // namespace support
