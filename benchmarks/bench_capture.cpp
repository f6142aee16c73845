// What capturing a screenshot costs: the whole capture from the clipboard's data
// (the image decoded, its signature, its thumbnail), the PNG encoding and SHA-256
// that make the signature against a bare SHA-256 of the same pixels, and the
// memory one capture adds at its peak.
#include "app/clipvane.h"

#include <QBuffer>
#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QMimeData>
#include <QFile>
#include <QPainter>
#include <QtTest>

#include <cstring>
#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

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

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    return image.save(&buffer, format) ? bytes : QByteArray();
}

#ifdef Q_OS_WIN
// On Windows' own clipboard, as another program leaves it: Qt then reads it
// through OLE and decodes it on each request. "PNG" is the name browsers and
// Office register; a bitmap goes as CF_DIB, a BMP file without its 14-byte header.
bool put_on_clipboard(const QByteArray &bytes, bool png)
{
    const UINT format = png ? ::RegisterClipboardFormatW(L"PNG") : CF_DIB;
    const QByteArray data = png ? bytes : bytes.mid(14);
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, SIZE_T(data.size()));
    if (!format || !memory)
        return false;
    std::memcpy(::GlobalLock(memory), data.constData(), size_t(data.size()));
    ::GlobalUnlock(memory);
    if (!::OpenClipboard(nullptr)) {
        ::GlobalFree(memory);
        return false;
    }
    const bool put = ::EmptyClipboard() && ::SetClipboardData(format, memory);
    if (!put)
        ::GlobalFree(memory);
    ::CloseClipboard();
    return put;
}
#else
// Elsewhere the same bytes behind the clipboard, decoded by Qt's image readers
// each time the image is asked for, as Qt's Windows platform decodes them.
class EncodedImage : public QMimeData
{
public:
    EncodedImage(QByteArray encoded_bytes, const char *reader) : bytes(std::move(encoded_bytes)), format(reader) {}
    QStringList formats() const override { return {QStringLiteral("application/x-qt-image")}; }
    bool hasFormat(const QString &f) const override { return formats().contains(f); }

protected:
    QVariant retrieveData(const QString &f, QMetaType) const override
    {
        return f == QLatin1String("application/x-qt-image") ? QVariant(QImage::fromData(bytes, format)) : QVariant();
    }

private:
    QByteArray bytes;
    const char *format;
};
#endif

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
    void whole_capture_from_the_clipboard_data();
    void whole_capture_from_the_clipboard();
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

void BenchCapture::whole_capture_from_the_clipboard_data()
{
    QTest::addColumn<bool>("png");
    QTest::newRow("bitmap") << false;  // as Print Screen leaves it
    QTest::newRow("PNG") << true;      // as browsers and Office add it, and Qt prefers it
}

// From the clipboard's notification on, as a copied screenshot arrives: the
// image read from the clipboard's data and decoded, its signature and its
// thumbnail. The history is cleared before each capture, so that each one
// records a new image.
void BenchCapture::whole_capture_from_the_clipboard()
{
    QFETCH(bool, png);
    const QByteArray bytes = encoded(shot, png ? "PNG" : "BMP");
    QVERIFY(!bytes.isEmpty());
    Clipvane controller;
    driven(controller);
#ifdef Q_OS_WIN
    if (!put_on_clipboard(bytes, png))
        QSKIP("the clipboard could not be written");
    QTest::qWait(100);  // Qt's own notification of the change, which the disconnected signal drops
    // WORKAROUND: Wine's OLE clipboard hands out no CF_DIB that a program
    // without OLE has set (Windows does): there only the PNG row is measured.
    if (!png && QGuiApplication::clipboard()->image().isNull())
        QSKIP("the CF_DIB set here cannot be read back through OLE (Wine)");
#else
    QGuiApplication::clipboard()->setMimeData(new EncodedImage(bytes, png ? "PNG" : "BMP"));
#endif
    QBENCHMARK {
        controller.clear_history();
        controller.on_clipboard_changed();
    }
    QCOMPARE(controller.image_history.size(), 1);
    QCOMPARE(controller.image_history.first().size(), shot.size());
}

QTEST_MAIN(BenchCapture)
#include "bench_capture.moc"
