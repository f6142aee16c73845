#pragma once
// Small helpers shared by the tests.
#include "app/clipvane.h"
#include "app/texts.h"
#include "history/pins_file.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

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

inline void reset_platform()
{
#ifndef Q_OS_WIN
    standin::reset();
#endif
}

}  // namespace support
