// What capturing a screenshot costs: the PNG encoding and SHA-256 that make its
// signature, against a bare SHA-256 of the same pixels, the whole capture, and the
// memory one capture adds at its peak.
#include "app/clipvane.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QMimeData>
#include <QFile>
#include <QPainter>
#include <QtTest>

namespace {

// Something like a desktop: gradients, panels and text, not a flat fill that
// PNG would shrink to nothing.
QImage screenshot()
{
    QImage image(3840, 2160, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 3840, 2160);
    sky.setColorAt(0, QColor(30, 90, 160));
    sky.setColorAt(1, QColor(200, 120, 60));
    p.fillRect(image.rect(), sky);
    for (int i = 0; i < 12; ++i) {
        const QRect window(100 + i * 280, 80 + i * 140, 1400, 900);
        p.fillRect(window, QColor(245, 245, 245));
        p.setPen(QColor(30, 30, 30));
        for (int line = 0; line < 40; ++line)
            p.drawText(window.adjusted(20, 40 + line * 20, -20, 0),
                       QStringLiteral("%1: The quick brown fox jumps over the lazy dog 0123456789").arg(line));
    }
    return image;
}

// A line of /proc/self/status in KiB, or -1 where there is none.
qint64 status_kib(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).simplified().split(' ').value(0).toLongLong();
    return -1;
}

}  // namespace

class BenchCapture : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { shot = screenshot(); }
    void signature_png_and_sha256()
    {
        QString signature;
        QBENCHMARK { signature = Clipvane::image_signature(shot); }
        QCOMPARE(signature.size(), 64);
    }
    void bare_sha256_of_pixels()
    {
        QByteArray digest;
        QBENCHMARK
        {
            digest = QCryptographicHash::hash(
                QByteArrayView(reinterpret_cast<const char *>(shot.constBits()), shot.sizeInBytes()),
                QCryptographicHash::Sha256);
        }
        QCOMPARE(digest.size(), 32);
    }
    // From the clipboard's notification on, as a screenshot arrives.
    void whole_capture_of_a_new_image()
    {
        Clipvane controller;
        driven(controller);
        int n = 0;
        QBENCHMARK
        {
            QImage image = shot;
            image.setPixel(0, 0, qRgb(n & 0xFF, (n >> 8) & 0xFF, 1));  // a new image every time
            ++n;
            offer(image);
            controller.on_clipboard_changed();
        }
        QVERIFY(!controller.image_history.isEmpty());
    }
    // A caller's image, which the history always copies.
    void add_image_to_history_of_a_new_image()
    {
        Clipvane controller;
        int n = 0;
        QBENCHMARK
        {
            QImage image = shot;
            image.setPixel(0, 0, qRgb(n & 0xFF, (n >> 8) & 0xFF, 2));
            ++n;
            controller.add_image_to_history(image);
        }
        QVERIFY(!controller.image_history.isEmpty());
    }
    // Not a QBENCHMARK: the resident memory that one capture of a fresh screenshot (pixels of
    // its own, as the clipboard hands them over) adds at its peak, from Linux's high-water mark.
    void peak_memory_of_a_capture()
    {
        QFile clear_refs(QStringLiteral("/proc/self/clear_refs"));
        if (!clear_refs.open(QIODevice::WriteOnly))
            QSKIP("needs Linux's /proc/self/clear_refs");
        Clipvane controller;
        driven(controller);
        QImage image = shot;
        image.setPixel(0, 0, qRgb(1, 2, 3));
        offer(image);
        image = QImage();  // the clipboard holds the only other reference, as a fresh image has none
        clear_refs.write("5");  // restarts the high-water mark
        clear_refs.close();
        const qint64 before = status_kib("VmRSS:");
        controller.on_clipboard_changed();
        const qint64 peak = status_kib("VmHWM:");
        QVERIFY(before > 0 && peak >= before);
        qInfo("one capture of a fresh %dx%d image: %.1f MB more at its peak", shot.width(), shot.height(),
              double(peak - before) / 1024);
        QCOMPARE(controller.image_history.size(), 1);
    }

private:
    // The notification is the benchmark's to make, once.
    static void driven(Clipvane &controller)
    {
        QObject::disconnect(QGuiApplication::clipboard(), nullptr, &controller, nullptr);
    }
    static void offer(const QImage &image)
    {
        auto *mime = new QMimeData;
        mime->setImageData(image);
        QGuiApplication::clipboard()->setMimeData(mime);
    }
    QImage shot;
};

QTEST_MAIN(BenchCapture)
#include "bench_capture.moc"
