#include "history/whitespace.h"
#include "test_support.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QSet>
#include <QtTest>
#include <QtEndian>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#endif

using support::DrivenController;
using support::TemporaryPins;

class TestCapture : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { support::reset_platform(); }
    void white_space_set();
    void texts_dedup_and_move_to_front();
    void text_framing_data();
    void text_framing();
    void pinned_texts_are_never_in_history();
    void pins_told_apart_by_the_whole_text();
    void twenty_first_text_drops_oldest();
    void images_dedup_and_cap();
    void image_with_text_records_only_image();
    void null_image_records_nothing();
    void history_holds_its_own_pixels_data();
    void history_holds_its_own_pixels();
    void capture_takes_the_clipboards_image_as_it_is();
    void flag_swallows_exactly_one_change();
    void toggle_pin_moves_between_lists();
    void clear_keeps_pins();
    void signature_is_sha256_of_png();
    void signature_of_an_image_png_refuses_data();
    void signature_of_an_image_png_refuses();
    void signal_drives_capture();

    // Hostile or secret clipboard content.
    void secret_markers_data();
    void secret_markers();
    void secret_echo_still_clears_flag();
    void unreadable_clipboard_records_nothing_data();
    void unreadable_clipboard_records_nothing();
    void odd_images_recorded_once_data();
    void odd_images_recorded_once();
    void offered_image_bytes_data();
    void offered_image_bytes();
    void image_memory_cannot_hold();
    void burst_keeps_every_invariant();
    void huge_text_recorded_whole();
#ifndef Q_OS_WIN
    // The image budget, on a machine whose memory the stand-in reports.
    void image_budget_from_the_machine_data();
    void image_budget_from_the_machine();
    void image_budget_drops_the_oldest_data();
    void image_budget_drops_the_oldest();
#endif
};

namespace {

// Offers formats whose data cannot be had, as a clipboard that another
// program changed or emptied between the format list and the read.
class UnreadableMime : public QMimeData
{
public:
    explicit UnreadableMime(QStringList formats_offered, QVariant text = QVariant())
        : offered(std::move(formats_offered)), text_value(std::move(text))
    {
    }
    QStringList formats() const override { return offered; }
    bool hasFormat(const QString &format) const override { return offered.contains(format); }

protected:
    QVariant retrieveData(const QString &format, QMetaType) const override
    {
        return format == QLatin1String("text/plain") ? text_value : QVariant();
    }

private:
    QStringList offered;
    QVariant text_value;
};

// Image bytes as another program offers them: the platform decodes them with Qt's image
// readers when the image is asked for, as Windows' clipboard does with PNG and bitmaps.
class OfferedImageBytes : public QMimeData
{
public:
    OfferedImageBytes(QString offered_format, QByteArray offered_bytes)
        : format(std::move(offered_format)), bytes(std::move(offered_bytes))
    {
    }
    QStringList formats() const override { return {QStringLiteral("application/x-qt-image"), format}; }
    bool hasFormat(const QString &f) const override { return formats().contains(f); }

protected:
    QVariant retrieveData(const QString &f, QMetaType) const override
    {
        if (f == format)
            return bytes;
        if (f == QLatin1String("application/x-qt-image"))
            return QImage::fromData(bytes);
        return QVariant();
    }

private:
    QString format;
    QByteArray bytes;
};

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

quint32 crc32(QByteArrayView bytes)
{
    quint32 crc = 0xFFFFFFFF;
    for (char b : bytes) {
        crc ^= uchar(b);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void append_chunk(QByteArray &png, const char *type, const QByteArray &data)
{
    char word[4];
    qToBigEndian(quint32(data.size()), word);
    png.append(word, 4);
    const QByteArray body = QByteArray(type, 4) + data;
    png += body;
    qToBigEndian(crc32(body), word);
    png.append(word, 4);
}

// An RGB PNG whose header says width x height and whose data holds the first `rows` rows in
// one colour: put together from its chunks, since Qt's encoder takes seconds for 8000x8000.
QByteArray png_file(quint32 width, quint32 height, quint32 rows, QRgb colour)
{
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = 8;  // bits per sample
    header[9] = 2;  // RGB
    QByteArray row(1 + 3 * qsizetype(rows ? width : 0), '\0');
    for (qsizetype x = 1; x + 2 < row.size(); x += 3) {
        row[x] = char(qRed(colour));
        row[x + 1] = char(qGreen(colour));
        row[x + 2] = char(qBlue(colour));
    }
    QByteArray pixels;
    pixels.reserve(row.size() * rows);
    for (quint32 y = 0; y < rows; ++y)
        pixels += row;
    QByteArray png("\x89PNG\r\n\x1a\n");
    append_chunk(png, "IHDR", header);
    append_chunk(png, "IDAT", qCompress(pixels, 1).mid(4));  // qCompress puts the length first
    append_chunk(png, "IEND", QByteArray());
    return png;
}

// A one-pixel bitmap whose header claims another size.
QByteArray bmp_claiming(qint32 width, qint32 height)
{
    QByteArray bmp = encoded(support::solid_image(1, 1, qRgb(5, 6, 7)), "BMP");
    qToLittleEndian(width, bmp.data() + 18);
    qToLittleEndian(height, bmp.data() + 22);
    return bmp;
}

void check_invariants(const Clipvane &c)
{
    QVERIFY(c.history.size() <= MAX_HISTORY);
    QCOMPARE(QSet<QString>(c.history.begin(), c.history.end()).size(), c.history.size());
    QCOMPARE(QSet<QString>(c.pinned.begin(), c.pinned.end()).size(), c.pinned.size());
    for (const QString &text : c.history) {
        QVERIFY(!c.pinned.contains(text));
        QVERIFY(!is_blank(text));
    }
    for (const QString &text : c.pinned)
        QVERIFY(!is_blank(text));
    QVERIFY(c.image_history.size() <= MAX_IMAGE_HISTORY);
    QCOMPARE(c.image_signatures.size(), c.image_history.size());
    QCOMPARE(c.image_thumbnails.size(), c.image_history.size());
    QCOMPARE(QSet<QString>(c.image_signatures.begin(), c.image_signatures.end()).size(),
             c.image_signatures.size());
    qint64 held = 0;
    for (const QImage &image : c.image_history)
        held += image.sizeInBytes();
    QVERIFY(held <= c.image_budget());
}

}  // namespace

void TestCapture::white_space_set()
{
    QList<char16_t> white;
    for (char32_t c = 0; c <= 0xFFFF; ++c)
        if (is_white_space(char16_t(c)))
            white << char16_t(c);
    const QList<char16_t> expected{0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,   0x1E,   0x1F,
                                   0x20,   0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                   0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F,
                                   0x205F, 0x3000};
    QCOMPARE(white, expected);
    QVERIFY(is_blank(QString()));
    QVERIFY(is_blank(QStringLiteral(" \t\u3000\u2028")));
    QVERIFY(!is_blank(QStringLiteral(" \u200B ")));
    QVERIFY(!is_blank(QStringLiteral("\uFEFF")));
    QVERIFY(!is_blank(QString(QChar(0))));
}

void TestCapture::texts_dedup_and_move_to_front()
{
    DrivenController d;
    d.copy_text(QStringLiteral("a"));
    d.copy_text(QStringLiteral("b"));
    d.copy_text(QStringLiteral("c"));
    QCOMPARE(d.controller.history, QStringList({"c", "b", "a"}));
    d.copy_text(QStringLiteral("c"));
    QCOMPARE(d.controller.history, QStringList({"c", "b", "a"}));
    d.copy_text(QStringLiteral("a"));
    QCOMPARE(d.controller.history, QStringList({"a", "c", "b"}));
    d.copy_text(QStringLiteral("a "));
    d.copy_text(QStringLiteral("A"));
    QCOMPARE(d.controller.history, QStringList({"A", "a ", "a", "c", "b"}));
}

void TestCapture::text_framing_data()
{
    QTest::addColumn<QString>("copied");
    QTest::addColumn<QString>("recorded");  // null: nothing recorded
    const QChar nul(0);
    QTest::newRow("NULs only") << QString(3, nul) << QString();
    QTest::newRow("white space only") << QStringLiteral(" \t\r\n\u3000") << QString();
    QTest::newRow("white space framed by NULs") << (QString(nul) + QStringLiteral("  \n") + nul) << QString();
    QTest::newRow("space NUL space is kept") << (QStringLiteral(" ") + nul + QStringLiteral(" "))
                                             << (QStringLiteral(" ") + nul + QStringLiteral(" "));
    QTest::newRow("NULs at both ends go") << (QString(2, nul) + QStringLiteral("ab") + nul)
                                          << QStringLiteral("ab");
    QTest::newRow("inner NUL stays") << (QStringLiteral("a") + nul + QStringLiteral("b"))
                                     << (QStringLiteral("a") + nul + QStringLiteral("b"));
    QTest::newRow("white space is kept around text") << QStringLiteral("  x\n") << QStringLiteral("  x\n");
    QTest::newRow("NUL then space then text") << (QString(nul) + QStringLiteral(" x")) << QStringLiteral(" x");
    QTest::newRow("zero width space is not white") << QStringLiteral("\u200B") << QStringLiteral("\u200B");
    QTest::newRow("BOM is not white") << QStringLiteral("\uFEFF") << QStringLiteral("\uFEFF");
}

void TestCapture::text_framing()
{
    QFETCH(QString, copied);
    QFETCH(QString, recorded);
#ifdef Q_OS_WIN
    if (copied.contains(QChar(0)))
        QSKIP("CF_UNICODETEXT ends at the first NUL; the framing rule is tested natively");
#endif
    DrivenController d;
    d.copy_text(copied);
    QCOMPARE(d.controller.history, recorded.isNull() ? QStringList() : QStringList{recorded});
}

void TestCapture::pinned_texts_are_never_in_history()
{
    DrivenController d;
    d.controller.pinned = QStringList{QStringLiteral("p")};
    d.copy_text(QStringLiteral("x"));
    d.copy_text(QStringLiteral("p"));
    QCOMPARE(d.controller.history, QStringList({"x"}));
    QCOMPARE(d.controller.pinned, QStringList({"p"}));
}

// The pins are looked up by their length and ends first: texts that share
// those with a pin, and differ only inside, are other texts; and the lookup
// follows pinned however it changed (a toggle, a merge, a plain assignment).
void TestCapture::pins_told_apart_by_the_whole_text()
{
    DrivenController d;
    auto &c = d.controller;
    const QString ends(100, QLatin1Char('a'));
    const QString pin = ends + QLatin1Char('x') + ends;
    const QString twin = ends + QLatin1Char('y') + ends;
    const QString big = QString(3 * 1024 * 1024, QLatin1Char('b'));
    c.pinned = QStringList{pin, QStringLiteral("short pin")};
    d.copy_text(twin);
    d.copy_text(pin);
    d.copy_text(big);
    QCOMPARE(c.history, QStringList({big, twin}));
    QVERIFY(c.is_pinned(pin) && !c.is_pinned(twin) && !c.is_pinned(big));

    c.pinned = QStringList{twin};  // the history keeps it until the next operation trims it
    QVERIFY(c.is_pinned(twin) && !c.is_pinned(pin));
    d.copy_text(QStringLiteral("later"));
    QCOMPARE(c.history, QStringList({"later", big}));

    TemporaryPins file;
    c.toggle_pin(big);
    QVERIFY(c.is_pinned(big));
    QCOMPARE(c.pinned, QStringList({twin, big}));
    c.toggle_pin(twin);
    QVERIFY(!c.is_pinned(twin));
    QCOMPARE(c.history.first(), twin);
    c.pinned.removeLast();
    QVERIFY(!c.is_pinned(big));
    c.pinned.clear();
    QVERIFY(!c.is_pinned(big) && !c.is_pinned(twin));
}

void TestCapture::twenty_first_text_drops_oldest()
{
    DrivenController d;
    d.controller.pinned = QStringList{QStringLiteral("pin1"), QStringLiteral("pin2")};
    for (int i = 1; i <= 20; ++i)
        d.copy_text(QString::number(i));
    QCOMPARE(d.controller.history.size(), 20);
    QCOMPARE(d.controller.history.last(), QStringLiteral("1"));
    d.copy_text(QStringLiteral("21"));
    QCOMPARE(d.controller.history.size(), 20);
    QCOMPARE(d.controller.history.first(), QStringLiteral("21"));
    QCOMPARE(d.controller.history.last(), QStringLiteral("2"));
    QCOMPARE(d.controller.pinned.size(), 2);
}

void TestCapture::images_dedup_and_cap()
{
    DrivenController d;
    auto &c = d.controller;
    const QImage red = support::solid_image(16, 16, qRgb(255, 0, 0));
    const QImage green = support::solid_image(16, 16, qRgb(0, 255, 0));
    d.copy_image(red);
    d.copy_image(green);
    QCOMPARE(c.image_history.size(), 2);
    const QStringList before = c.image_signatures;
    d.copy_image(green);  // equal to the newest: nothing changes
    QCOMPARE(c.image_signatures, before);
    d.copy_image(red);  // equal to an older one: moves to the front
    QCOMPARE(c.image_signatures, QStringList({before[1], before[0]}));
    QCOMPARE(c.image_history.first().pixel(0, 0), qRgb(255, 0, 0));

    for (int i = 0; i < 10; ++i)
        d.copy_image(support::solid_image(8, 8, qRgb(i, 10, 20)));
    QCOMPARE(c.image_history.size(), 10);
    QCOMPARE(c.image_signatures.size(), 10);
    QCOMPARE(c.image_thumbnails.size(), 10);
    QVERIFY(!c.image_signatures.contains(before[0]));  // red was the oldest of 12
    QVERIFY(!c.image_signatures.contains(before[1]));
    QCOMPARE(c.image_history.first().pixel(0, 0), qRgb(9, 10, 20));
    for (qsizetype i = 0; i < c.image_history.size(); ++i)
        QCOMPARE(c.image_signatures[i], Clipvane::image_signature(c.image_history[i]));
    QCOMPARE(c.history, QStringList());
}

void TestCapture::image_with_text_records_only_image()
{
    DrivenController d;
    auto *mime = new QMimeData;
    mime->setImageData(support::solid_image(4, 4, qRgb(1, 2, 3)));
    mime->setText(QStringLiteral("caption"));
    d.copy(mime);
    QCOMPARE(d.controller.image_history.size(), 1);
    QCOMPARE(d.controller.history, QStringList());
}

void TestCapture::null_image_records_nothing()
{
    // An image format whose data decodes to nothing, offered beside a text.
    DrivenController d;
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("application/x-qt-image"), QByteArray("not an image"));
    mime->setText(QStringLiteral("also here"));
    d.copy(mime);
    if (!QGuiApplication::clipboard()->mimeData()->hasImage())
        QSKIP("this platform does not offer undecodable image data");
    QVERIFY(QGuiApplication::clipboard()->image().isNull());
    QCOMPARE(d.controller.image_history.size(), 0);
    QCOMPARE(d.controller.history, QStringList());
}

// Whatever the caller's image is (its own pixels, shared ones, or a buffer of the caller's that
// it then reuses), the history's copy has pixels of its own and keeps them.
void TestCapture::history_holds_its_own_pixels_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("pixels of its own") << 0;
    QTest::newRow("pixels shared with another image") << 1;
    QTest::newRow("on the caller's buffer") << 2;
}

void TestCapture::history_holds_its_own_pixels()
{
    QFETCH(int, kind);
    DrivenController d;
    QList<QRgb> buffer(64 * 48, qRgb(1, 2, 3));
    QImage image = kind == 2 ? QImage(reinterpret_cast<uchar *>(buffer.data()), 64, 48, QImage::Format_RGB32)
                             : support::solid_image(64, 48, qRgb(1, 2, 3), QImage::Format_RGB32);
    const QImage holder = kind == 1 ? image : QImage();  // as the clipboard's data holds the image it hands out
    const QString signature = Clipvane::image_signature(image);
    d.controller.add_image_to_history(image);
    QVERIFY(d.controller.image_history.first().constBits() != image.constBits());
    buffer.fill(qRgb(9, 9, 9));  // reaches only an image on that buffer
    image.setPixel(0, 0, qRgb(9, 9, 9));
    QCOMPARE(d.controller.image_history.first().pixel(0, 0), qRgb(1, 2, 3));
    QCOMPARE(d.controller.image_history.first().pixel(63, 47), qRgb(1, 2, 3));
    QCOMPARE(d.controller.image_signatures.first(), signature);
    check_invariants(d.controller);
}

// The capture hands the clipboard's fresh image over without a copy (a screenshot's worth of
// memory); the offscreen clipboard hands out the image it was given, which shows it.
void TestCapture::capture_takes_the_clipboards_image_as_it_is()
{
#ifdef Q_OS_WIN
    QSKIP("Windows' clipboard makes a new image for each request");
#else
    DrivenController d;
    const QImage image = support::solid_image(64, 48, qRgb(1, 2, 3));
    d.copy_image(image);
    QCOMPARE(d.controller.image_history.size(), 1);
    QCOMPARE(d.controller.image_history.first().constBits(), image.constBits());
#endif
}

void TestCapture::flag_swallows_exactly_one_change()
{
    DrivenController d;
    d.controller.ignore_next_clipboard_change = true;
    d.copy_text(QStringLiteral("echo"));
    QCOMPARE(d.controller.history, QStringList());
    QVERIFY(!d.controller.ignore_next_clipboard_change);
    d.copy_text(QStringLiteral("next"));
    QCOMPARE(d.controller.history, QStringList({"next"}));

    // Whatever the next notification brings, an image too, it is the one swallowed.
    d.controller.ignore_next_clipboard_change = true;
    d.copy_image(support::solid_image(2, 2, qRgb(9, 9, 9)));
    QCOMPARE(d.controller.image_history.size(), 0);
    QVERIFY(!d.controller.ignore_next_clipboard_change);
}

void TestCapture::toggle_pin_moves_between_lists()
{
    DrivenController d;
    auto &c = d.controller;
    c.pinned = QStringList{QStringLiteral("old pin")};
    for (int i = 1; i <= 20; ++i)
        d.copy_text(QString::number(i));
    c.toggle_pin(QStringLiteral("5"));
    QCOMPARE(c.pinned, QStringList({"old pin", "5"}));
    QVERIFY(!c.history.contains(QStringLiteral("5")));
    QCOMPARE(c.history.size(), 19);

    d.copy_text(QStringLiteral("21"));
    QCOMPARE(c.history.size(), 20);
    c.toggle_pin(QStringLiteral("old pin"));  // unpinned: newest history entry, oldest dropped
    QCOMPARE(c.pinned, QStringList({"5"}));
    QCOMPARE(c.history.first(), QStringLiteral("old pin"));
    QCOMPARE(c.history.size(), 20);
    QCOMPARE(c.history.last(), QStringLiteral("2"));

    c.toggle_pin(QStringLiteral("5"));
    QCOMPARE(c.pinned, QStringList());
    QCOMPARE(c.history.first(), QStringLiteral("5"));
    QCOMPARE(c.history.size(), 20);
}

void TestCapture::clear_keeps_pins()
{
    DrivenController d;
    d.controller.pinned = QStringList{QStringLiteral("keep")};
    d.copy_text(QStringLiteral("t"));
    d.copy_image(support::solid_image(3, 3, qRgb(3, 3, 3)));
    d.controller.clear_history();
    QCOMPARE(d.controller.history, QStringList());
    QCOMPARE(d.controller.image_history.size(), 0);
    QCOMPARE(d.controller.image_signatures.size(), 0);
    QCOMPARE(d.controller.image_thumbnails.size(), 0);
    QCOMPARE(d.controller.pinned, QStringList({"keep"}));
}

void TestCapture::signature_is_sha256_of_png()
{
    const QImage image = support::solid_image(5, 3, qRgba(10, 20, 30, 128));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(image.save(&buffer, "PNG"));
    const QString signature = Clipvane::image_signature(image);
    QCOMPARE(signature, QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex()));
    QCOMPARE(signature.size(), 64);
    QCOMPARE(signature, signature.toLower());
    // The signature follows the pixels, not the object.
    QCOMPARE(Clipvane::image_signature(image.copy()), signature);
    QVERIFY(Clipvane::image_signature(support::solid_image(5, 3, qRgba(10, 20, 31, 128))) != signature);
}

// Images Qt's PNG writer refuses (libpng takes at most 1,000,000 pixels a row) are told apart by
// their pixels, their format and their colours; the same image, whatever its rows' padding
// holds, still matches itself.
void TestCapture::signature_of_an_image_png_refuses_data()
{
    QTest::addColumn<QImage::Format>("format");
    QTest::newRow("32 bits a pixel") << QImage::Format_ARGB32;
    QTest::newRow("3 bytes a pixel, rows padded") << QImage::Format_RGB888;
    QTest::newRow("a colour table, rows padded") << QImage::Format_Indexed8;
    QTest::newRow("a bit a pixel, the last byte part padding") << QImage::Format_Mono;
    QTest::newRow("a bit a pixel, least significant first") << QImage::Format_MonoLSB;
}

void TestCapture::signature_of_an_image_png_refuses()
{
    QFETCH(QImage::Format, format);
    const int width = 1000001;
    const auto make = [&](uint value, char padding) {
        QImage image(width, 2, format);
        if (image.depth() <= 8)
            image.setColorTable({qRgb(0, 0, 0), qRgb(1, 2, 3)});
        image.fill(value);
        // Whatever the memory held beyond the pixels, and in a 1-bit row's last byte the bits
        // that are no pixel's.
        const qint64 bits = qint64(width) * image.depth();
        for (int y = 0; y < image.height(); ++y) {
            uchar *line = image.scanLine(y);
            for (qsizetype i = qsizetype((bits + 7) / 8); i < image.bytesPerLine(); ++i)
                line[i] = uchar(padding);
            if (bits % 8)
                line[bits / 8] = format == QImage::Format_MonoLSB
                                     ? uchar((line[bits / 8] & 1) | (padding & ~1))
                                     : uchar((line[bits / 8] & 0x80) | (padding & 0x7F));
        }
        return image;
    };
    const bool indexed = QImage(1, 1, format).depth() <= 8;  // pixels are indices into the colour table
    const uint one = indexed ? 1 : qRgb(10, 20, 30);
    const QImage first = make(one, 0x00);
    QBuffer refused;
    refused.open(QIODevice::WriteOnly);
    QVERIFY(!first.save(&refused, "PNG"));

    const QString signature = Clipvane::image_signature(first);
    QCOMPARE(signature.size(), 64);
    QCOMPARE(signature, signature.toLower());
    QVERIFY(signature != QLatin1String("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    QCOMPARE(Clipvane::image_signature(make(one, 0x5A)), signature);
    QImage other = make(one, 0x00);
    other.setPixel(width - 1, 1, indexed ? 0 : qRgb(10, 20, 31));
    QVERIFY(Clipvane::image_signature(other) != signature);
    if (indexed) {
        QImage recoloured = first;
        recoloured.setColor(1, qRgb(3, 2, 1));
        QVERIFY(Clipvane::image_signature(recoloured) != signature);
    }

    DrivenController d;
    d.controller.add_image_to_history(first);
    d.controller.add_image_to_history(other);
    d.controller.add_image_to_history(make(one, 0x33));
    QCOMPARE(d.controller.image_history.size(), 2);
    QCOMPARE(d.controller.image_history.first(), first);
    check_invariants(d.controller);
}

// The connected signal, with the clipboard set the ordinary way.
void TestCapture::signal_drives_capture()
{
    Clipvane controller;
    QGuiApplication::clipboard()->setText(QStringLiteral("through the signal"));
    QTRY_COMPARE(controller.history.value(0), QStringLiteral("through the signal"));
}

void TestCapture::secret_markers_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("recorded");
    const QString windows = QStringLiteral("application/x-qt-windows-mime;value=\"%1\"");
    QTest::newRow("exclude from monitoring")
        << windows.arg(QLatin1String("ExcludeClipboardContentFromMonitorProcessing")) << QByteArray() << false;
    QTest::newRow("clipboard viewer ignore") << windows.arg(QLatin1String("Clipboard Viewer Ignore"))
                                             << QByteArray("x") << false;
    QTest::newRow("not for history") << windows.arg(QLatin1String("CanIncludeInClipboardHistory"))
                                     << QByteArray(4, '\0') << false;
    QTest::newRow("allowed in history") << windows.arg(QLatin1String("CanIncludeInClipboardHistory"))
                                        << QByteArray("\x01\0\0\0", 4) << true;
    QTest::newRow("history flag without data") << windows.arg(QLatin1String("CanIncludeInClipboardHistory"))
                                               << QByteArray() << true;
    // Windows keeps the spelling that was registered first in the session, whoever registered it.
    QTest::newRow("exclude from monitoring, lower case")
        << windows.arg(QLatin1String("excludeclipboardcontentfrommonitorprocessing")) << QByteArray() << false;
    QTest::newRow("exclude from monitoring, upper case")
        << windows.arg(QLatin1String("EXCLUDECLIPBOARDCONTENTFROMMONITORPROCESSING")) << QByteArray() << false;
    QTest::newRow("clipboard viewer ignore, lower case")
        << windows.arg(QLatin1String("clipboard viewer ignore")) << QByteArray("x") << false;
    QTest::newRow("not for history, lower case")
        << windows.arg(QLatin1String("canincludeinclipboardhistory")) << QByteArray(4, '\0') << false;
    QTest::newRow("allowed in history, upper case")
        << windows.arg(QLatin1String("CANINCLUDEINCLIPBOARDHISTORY")) << QByteArray("\x01\0\0\0", 4) << true;
    QTest::newRow("a marker's name with more after it")
        << windows.arg(QLatin1String("ExcludeClipboardContentFromMonitorProcessing2")) << QByteArray() << true;
    QTest::newRow("the start of a marker's name")
        << windows.arg(QLatin1String("Clipboard Viewer")) << QByteArray("x") << true;
    QTest::newRow("KDE secret") << QStringLiteral("x-kde-passwordManagerHint") << QByteArray("secret") << false;
    QTest::newRow("KDE other hint") << QStringLiteral("x-kde-passwordManagerHint") << QByteArray("public")
                                    << true;
    QTest::newRow("unrelated format") << QStringLiteral("application/x-other") << QByteArray("secret") << true;
}

void TestCapture::secret_markers()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, value);
    QFETCH(bool, recorded);
#ifdef Q_OS_WIN
    if (format.startsWith(QLatin1String("x-kde")) || format.startsWith(QLatin1String("application/x-other")))
        QSKIP("a Linux desktop marker");
#endif
    DrivenController d;
    for (bool image : {false, true}) {
        auto *mime = new QMimeData;
        if (image)
            mime->setImageData(support::solid_image(2, 2, qRgb(7, 7, 7)));
        else
            mime->setText(QStringLiteral("hunter2"));
        mime->setData(format, value);
        d.copy(mime);
    }
    QCOMPARE(d.controller.history, recorded ? QStringList{QStringLiteral("hunter2")} : QStringList());
    QCOMPARE(d.controller.image_history.size(), recorded ? 1 : 0);
}

void TestCapture::secret_echo_still_clears_flag()
{
    DrivenController d;
    d.controller.ignore_next_clipboard_change = true;
    auto *mime = new QMimeData;
    mime->setText(QStringLiteral("secret"));
    mime->setData(QStringLiteral("x-kde-passwordManagerHint"), "secret");
    mime->setData(QStringLiteral("application/x-qt-windows-mime;value=\"Clipboard Viewer Ignore\""), "x");
    d.copy(mime);
    QVERIFY(!d.controller.ignore_next_clipboard_change);
    d.copy_text(QStringLiteral("after"));
    QCOMPARE(d.controller.history, QStringList({"after"}));
}

void TestCapture::unreadable_clipboard_records_nothing_data()
{
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QVariant>("text");
    QTest::addColumn<int>("texts");
    QTest::newRow("text offered, none delivered") << QStringList{QStringLiteral("text/plain")} << QVariant() << 0;
    QTest::newRow("image offered, none delivered")
        << QStringList{QStringLiteral("application/x-qt-image")} << QVariant() << 0;
    QTest::newRow("image gone, text still there")
        << QStringList{QStringLiteral("application/x-qt-image"), QStringLiteral("text/plain")}
        << QVariant(QStringLiteral("text")) << 0;
    QTest::newRow("text delivered as bytes that are not UTF-8")
        << QStringList{QStringLiteral("text/plain")} << QVariant(QByteArray("\xff\xfe\x00")) << 1;
    QTest::newRow("nothing offered") << QStringList() << QVariant() << 0;
}

void TestCapture::unreadable_clipboard_records_nothing()
{
#ifdef Q_OS_WIN
    QSKIP("Windows hands back its own copy of the data, never our object");
#endif
    QFETCH(QStringList, offered);
    QFETCH(QVariant, text);
    QFETCH(int, texts);
    DrivenController d;
    d.copy(new UnreadableMime(offered, text));
    QCOMPARE(d.controller.image_history.size(), 0);
    QCOMPARE(d.controller.history.size(), texts);
    check_invariants(d.controller);
}

void TestCapture::odd_images_recorded_once_data()
{
    QTest::addColumn<QImage>("image");
    QTest::newRow("1x1") << support::solid_image(1, 1, qRgb(200, 100, 0));
    QImage indexed(40, 30, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 0, 255)});
    for (int y = 0; y < indexed.height(); ++y)
        for (int x = 0; x < indexed.width(); ++x)
            indexed.setPixel(x, y, (x + y) % 3);
    QTest::newRow("indexed") << indexed;
    QImage alpha = support::solid_image(50, 20, qRgba(0, 128, 255, 60));
    alpha.setPixel(0, 0, qRgba(0, 0, 0, 0));
    QTest::newRow("alpha channel") << alpha;
    QTest::newRow("premultiplied alpha")
        << support::solid_image(20, 50, qRgba(0, 0, 0, 128), QImage::Format_ARGB32_Premultiplied);
    QTest::newRow("mono") << QImage(17, 9, QImage::Format_Mono);
    QTest::newRow("8000x8000") << support::solid_image(8000, 8000, qRgb(1, 2, 3), QImage::Format_RGB32);
}

void TestCapture::odd_images_recorded_once()
{
    QFETCH(QImage, image);
    if (image.format() == QImage::Format_Mono)
        image.fill(1);
    DrivenController d;
    d.copy_image(image);
    QCOMPARE(d.controller.image_history.size(), 1);
    QCOMPARE(d.controller.image_history.first().size(), image.size());
    QVERIFY(!d.controller.image_thumbnails.first().isNull());
    QVERIFY(d.controller.image_thumbnails.first().width() <= 110);
    QVERIFY(d.controller.image_thumbnails.first().height() <= 70);
    d.copy_image(image);
    QCOMPARE(d.controller.image_history.size(), 1);
    d.copy_image(support::solid_image(3, 3, qRgb(9, 9, 9)));
    d.copy_image(image);  // an older image comes back to the front, still once
    QCOMPARE(d.controller.image_history.size(), 2);
    QCOMPARE(d.controller.image_history.first().size(), image.size());
}

void TestCapture::offered_image_bytes_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("width");  // 0: nothing recorded; negative: 2 rows high
    // 256 MB decoded, twice what Qt's readers allow by default.
    const QRgb colour = qRgb(10, 20, 30);
    QTest::newRow("8000x8000 PNG") << QStringLiteral("image/png") << png_file(8000, 8000, 8000, colour) << 8000;
    QTest::newRow("8000x8000 bitmap")
        << QStringLiteral("image/bmp")
        << encoded(support::solid_image(8000, 8000, colour, QImage::Format_RGB32), "BMP") << 8000;
    QTest::newRow("small PNG made by hand") << QStringLiteral("image/png") << png_file(3, 2, 2, colour) << -3;
    QTest::newRow("PNG header asking for 30000x30000")
        << QStringLiteral("image/png") << png_file(30000, 30000, 1, colour) << 0;
    QTest::newRow("PNG header asking for the largest size")
        << QStringLiteral("image/png") << png_file(0x7FFFFFFF, 0x7FFFFFFF, 0, colour) << 0;
    QTest::newRow("bitmap header asking for 30000x30000")
        << QStringLiteral("image/bmp") << bmp_claiming(30000, 30000) << 0;
    QTest::newRow("bitmap header asking for the largest size")
        << QStringLiteral("image/bmp") << bmp_claiming(0x7FFFFFFF, 0x7FFFFFFF) << 0;
}

void TestCapture::offered_image_bytes()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, bytes);
    QFETCH(int, width);
    DrivenController d;
    d.copy(new OfferedImageBytes(format, bytes));
    check_invariants(d.controller);
    QCOMPARE(d.controller.history, QStringList());
    if (width == 0) {
        QCOMPARE(d.controller.image_history.size(), 0);
        return;
    }
    const QSize size = width > 0 ? QSize(width, width) : QSize(-width, 2);
    QCOMPARE(d.controller.image_history.size(), 1);
    const QImage &recorded = d.controller.image_history.first();
    QCOMPARE(recorded.size(), size);
    QCOMPARE(recorded.pixel(0, 0), qRgb(10, 20, 30));
    QCOMPARE(recorded.pixel(size.width() - 1, size.height() - 1), qRgb(10, 20, 30));
}

// An image that fits the readers' limit but not the memory there is: nothing is recorded and
// the next capture works.
void TestCapture::image_memory_cannot_hold()
{
#ifndef Q_OS_LINUX
    QSKIP("needs a limit on the process's address space");
#else
    const QByteArray bmp = encoded(support::solid_image(8000, 8000, qRgb(1, 1, 1), QImage::Format_RGB32), "BMP");
    DrivenController d;
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_AS, &saved), 0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    QVERIFY(statm.open(QIODevice::ReadOnly));
    const rlim_t used = statm.readAll().split(' ').value(0).toULongLong() * rlim_t(getpagesize());
    QVERIFY(used > 0);
    rlimit tight = saved;
    tight.rlim_cur = used + 64 * 1024 * 1024;  // less than the 256 MB the image needs
    QCOMPARE(setrlimit(RLIMIT_AS, &tight), 0);
    d.copy(new OfferedImageBytes(QStringLiteral("image/bmp"), bmp));
    QCOMPARE(setrlimit(RLIMIT_AS, &saved), 0);
    QCOMPARE(d.controller.image_history.size(), 0);
    QVERIFY(!QImage::fromData(bmp).isNull());  // it was the memory, not the readers' limit
    d.copy(new OfferedImageBytes(QStringLiteral("image/bmp"), encoded(support::solid_image(4, 4, 0), "BMP")));
    QCOMPARE(d.controller.image_history.size(), 1);
#endif
}

void TestCapture::burst_keeps_every_invariant()
{
    DrivenController d;
    auto &c = d.controller;
    QRandomGenerator random(20261221);
    QList<QImage> images;
    for (int i = 0; i < 15; ++i)
        images << support::solid_image(4 + i, 3, qRgb(i * 10, 0, 0));
    const QChar nul(0);
    for (int step = 0; step < 1000; ++step) {
        const int what = random.bounded(100);
        if (what < 55) {
            d.copy_text(QStringLiteral("text %1").arg(random.bounded(40)));
        } else if (what < 75) {
            d.copy_image(images[random.bounded(images.size())]);
        } else if (what < 85) {
            const QStringList visible = c.pinned + c.history;
            if (!visible.isEmpty())
                c.toggle_pin(visible[random.bounded(visible.size())]);
        } else if (what < 92) {
            d.copy_text(random.bounded(2) ? QStringLiteral(" \t ") : QString(2, nul));
        } else if (what < 96) {
            c.ignore_next_clipboard_change = true;
            d.copy_text(QStringLiteral("echo %1").arg(step));
            QVERIFY(!c.history.contains(QStringLiteral("echo %1").arg(step)));
        } else if (what < 98) {
            auto *mime = new QMimeData;
            mime->setImageData(images[random.bounded(images.size())]);
            mime->setText(QStringLiteral("caption"));
            d.copy(mime);
        } else {
            c.clear_history();
        }
        check_invariants(c);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("invariant broken at step %1").arg(step)));
    }
    for (qsizetype i = 0; i < c.image_history.size(); ++i)
        QCOMPARE(c.image_signatures[i], Clipvane::image_signature(c.image_history[i]));
}

void TestCapture::huge_text_recorded_whole()
{
    QString huge(100 * 1024 * 1024, QLatin1Char('x'));
    huge[0] = QLatin1Char('<');
    huge[huge.size() - 1] = QLatin1Char('>');
    DrivenController d;
    d.copy_text(huge);
    QCOMPARE(d.controller.history.size(), 1);
    QCOMPARE(d.controller.history.first().size(), huge.size());
    QVERIFY(d.controller.history.first() == huge);
}

#ifndef Q_OS_WIN
// 1.5 GiB, or an eighth of the machine's memory when that is less; all of the
// 1.5 GiB when the machine does not say.
void TestCapture::image_budget_from_the_machine_data()
{
    QTest::addColumn<qulonglong>("memory");
    QTest::addColumn<qint64>("budget");
    const qint64 mib = 1 << 20;
    QTest::newRow("4 GiB") << 4ull * 1024 * mib << 512 * mib;
    QTest::newRow("8 GiB") << 8ull * 1024 * mib << 1024 * mib;
    QTest::newRow("12 GiB") << 12ull * 1024 * mib << 1536 * mib;
    QTest::newRow("16 GiB") << 16ull * 1024 * mib << 1536 * mib;
    QTest::newRow("256 GiB") << 256ull * 1024 * mib << 1536 * mib;
    QTest::newRow("not known") << 0ull << 1536 * mib;
}

void TestCapture::image_budget_from_the_machine()
{
    QFETCH(qulonglong, memory);
    QFETCH(qint64, budget);
    standin::state().physical_memory = memory;
    DrivenController d;
    QCOMPARE(d.controller.image_budget(), budget);
}

// On a machine of 64 MiB (a budget of 8 MiB), images of 4, 3 and 2 MiB: one
// that would take the history past the budget drops the oldest first, as many
// as it must; one larger than the budget alone is not recorded and changes
// nothing; one of the budget exactly is kept alone.
void TestCapture::image_budget_drops_the_oldest_data()
{
    QTest::addColumn<QList<int>>("copies");  // rows of 1024-pixel-wide RGB32 images: 256 a MiB
    QTest::addColumn<QList<int>>("kept");    // newest first, by their row counts
    QTest::newRow("two fit") << QList<int>{1024, 768} << QList<int>{768, 1024};
    QTest::newRow("the third drops the oldest") << QList<int>{1024, 768, 512} << QList<int>{512, 768};
    QTest::newRow("a big one drops two") << QList<int>{512, 768, 256, 1536} << QList<int>{1536, 256};
    QTest::newRow("larger than the budget alone changes nothing")
        << QList<int>{1024, 768, 2049} << QList<int>{768, 1024};
    QTest::newRow("the budget exactly, alone") << QList<int>{1024, 768, 2048} << QList<int>{2048};
    QTest::newRow("an older one again moves to the front") << QList<int>{1024, 768, 1024} << QList<int>{1024, 768};
}

void TestCapture::image_budget_drops_the_oldest()
{
    QFETCH(QList<int>, copies);
    QFETCH(QList<int>, kept);
    standin::state().physical_memory = 64ull << 20;
    DrivenController d;
    for (int rows : copies)
        d.copy_image(support::solid_image(1024, rows, qRgb(rows % 256, rows / 256, 7), QImage::Format_RGB32));
    QList<int> held;
    for (const QImage &image : std::as_const(d.controller.image_history))
        held << image.height();
    QCOMPARE(held, kept);
    check_invariants(d.controller);
    // add_image_to_history keeps to it as well.
    d.controller.add_image_to_history(support::solid_image(1024, 2049, qRgb(1, 1, 1), QImage::Format_RGB32));
    QCOMPARE(d.controller.image_history.size(), kept.size());
}
#endif

QTEST_MAIN(TestCapture)
#include "tst_capture.moc"
