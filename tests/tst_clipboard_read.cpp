// The capture's own reads of what another program put on the clipboard, with the
// stand-in handing over the exact bytes a program offered: texts and DIBs that
// run short of what they claim, the order of the image formats, and owners that
// do not answer or do not render.
#include "history/clipboard_read.h"
#include "test_support.h"

#include <QBuffer>
#include <QtEndian>
#include <QtTest>

using standin::Call;
using standin::Fn;
using support::DrivenController;
using Formats = QList<standin::ClipboardData>;

class TestClipboardRead : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { support::reset_platform(); }
    void text_within_its_block_data();
    void text_within_its_block();
    void unrendered_text_is_asked_for_once();
    void dib_within_its_block_data();
    void dib_within_its_block();
    void image_formats_in_order_data();
    void image_formats_in_order();
    void image_beyond_the_budget();
    void owner_that_does_not_answer_is_not_asked_data();
    void owner_that_does_not_answer_is_not_asked();
};

namespace {

const QRgb COLOUR = qRgb(0x40, 0x80, 0xC0);
const QRgb OTHER = qRgb(0x11, 0x22, 0x33);

QByteArray utf16(const QString &text) { return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2); }

void put32(QByteArray &bytes, qsizetype at, quint32 value) { qToLittleEndian(value, bytes.data() + at); }

// A DIB of one colour as a program may put it on the clipboard: what its header
// says, and what the block really holds.
struct Dib {
    int header = 40;           // 40, 124 (BITMAPV5HEADER) or 12 (OS/2's core header)
    qint32 width = 8;
    qint32 height = 8;          // negative: top-down
    quint16 bits = 32;          // 32, 24, 8 or 1
    quint32 compression = 0;    // 3: BI_BITFIELDS (masks in a V5 header, or after a 40-byte one)
    qint64 size_image = -1;     // what biSizeImage says; -1: the rows' true size
    int masks_after = -1;       // the three masks after the header: 1, 0, -1 as the format has them
    qint64 rows = -1;           // rows of pixels in the block; -1: all
    qint64 table = -1;          // colour table entries in the block; -1: all the header asks for
    quint32 colours_used = 0;   // biClrUsed
    QRgb colour = COLOUR;
};

qint64 stride_of(const Dib &d) { return (qint64(d.width) * d.bits + 31) / 32 * 4; }

QByteArray dib_bytes(const Dib &d)
{
    const qint64 stride = stride_of(d);
    const qint64 all_rows = d.height < 0 ? -qint64(d.height) : d.height;
    QByteArray bytes(d.header, '\0');
    if (d.header == 12) {
        qToLittleEndian(quint16(d.width), bytes.data() + 4);
        qToLittleEndian(quint16(d.height), bytes.data() + 6);
        qToLittleEndian(quint16(1), bytes.data() + 8);
        qToLittleEndian(d.bits, bytes.data() + 10);
    } else {
        put32(bytes, 0, quint32(d.header));
        put32(bytes, 4, quint32(d.width));
        put32(bytes, 8, quint32(d.height));
        qToLittleEndian(quint16(1), bytes.data() + 12);
        qToLittleEndian(d.bits, bytes.data() + 14);
        put32(bytes, 16, d.compression);
        put32(bytes, 20, quint32(d.size_image >= 0 ? d.size_image : stride * all_rows));
        put32(bytes, 32, d.colours_used);
    }
    put32(bytes, 0, quint32(d.header));
    if (d.header >= 108) {
        put32(bytes, 40, 0x00FF0000);
        put32(bytes, 44, 0x0000FF00);
        put32(bytes, 48, 0x000000FF);
    }
    if (d.compression == 3 && (d.masks_after == 1 || (d.masks_after == -1 && d.header == 40))) {
        QByteArray masks(12, '\0');
        put32(masks, 0, 0x00FF0000);
        put32(masks, 4, 0x0000FF00);
        put32(masks, 8, 0x000000FF);
        bytes += masks;
    }
    // Indexed: entry 1 is the colour, every pixel is 1.
    if (d.bits <= 8) {
        const qint64 wanted = d.colours_used ? d.colours_used : (1 << d.bits);
        const qint64 entries = d.table >= 0 ? d.table : wanted;
        const int entry = d.header == 12 ? 3 : 4;
        for (qint64 i = 0; i < entries; ++i) {
            const QRgb c = i == 1 ? d.colour : qRgb(0, 0, 0);
            QByteArray e(entry, '\0');
            e[0] = char(qBlue(c));
            e[1] = char(qGreen(c));
            e[2] = char(qRed(c));
            bytes += e;
        }
    }
    const qint64 rows = d.rows >= 0 ? d.rows : all_rows;
    if (rows == 0)
        return bytes;
    QByteArray row(stride, '\0');
    for (qint32 x = 0; x < d.width; ++x) {
        switch (d.bits) {
        case 32:
        case 24: {
            const qsizetype at = x * (d.bits / 8);
            row[at] = char(qBlue(d.colour));
            row[at + 1] = char(qGreen(d.colour));
            row[at + 2] = char(qRed(d.colour));
            break;
        }
        case 8:
            row[x] = 1;
            break;
        case 1:
            row[x / 8] = char(uchar(row[x / 8]) | (0x80 >> (x % 8)));
            break;
        }
    }
    for (qint64 y = 0; y < rows; ++y)
        bytes += row;
    return bytes;
}

QByteArray png_of(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

unsigned png_format() { return win32::clipboard_format(QStringLiteral("PNG")); }

// Another program's copy: what the stand-in's clipboard holds, with Qt's
// offscreen clipboard saying only that an image (or a text) is there.
void offer_image(DrivenController &d, const Formats &formats)
{
    standin::set_clipboard(formats);
    d.copy_image(support::solid_image(2, 2, OTHER));
}

void offer_text(DrivenController &d, const Formats &formats)
{
    standin::set_clipboard(formats);
    d.copy_text(QStringLiteral("what Qt's own clipboard holds"));
}

}  // namespace

Q_DECLARE_METATYPE(Dib)
Q_DECLARE_METATYPE(standin::ClipboardData)

// A CF_UNICODETEXT is read up to its first NUL within the block, and no further:
// one that has none gives all its units, an odd byte after them is no unit.
void TestClipboardRead::text_within_its_block_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QString>("recorded");  // null: nothing
    const QByteArray nul(2, '\0');
    QTest::newRow("with its NUL") << utf16(QStringLiteral("olenonul")) + nul << QStringLiteral("olenonul");
    QTest::newRow("no NUL") << utf16(QStringLiteral("olenonul")) << QStringLiteral("olenonul");
    QTest::newRow("no NUL, an odd byte after") << utf16(QStringLiteral("olenonul")) + "A"
                                               << QStringLiteral("olenonul");
    QTest::newRow("64 units, no NUL") << utf16(QString(64, QLatin1Char('w'))) << QString(64, QLatin1Char('w'));
    QTest::newRow("Japanese and an emoji, no NUL") << utf16(QStringLiteral("日本語📋")) << QStringLiteral("日本語📋");
    QTest::newRow("what follows the NUL is not read")
        << utf16(QStringLiteral("ab")) + nul + utf16(QStringLiteral("left over")) << QStringLiteral("ab");
    QTest::newRow("CR LF becomes LF, a lone CR stays") << utf16(QStringLiteral("a\r\nb\rc")) + nul
                                                       << QStringLiteral("a\nb\rc");
    QTest::newRow("a single byte") << QByteArray("A") << QString();
    QTest::newRow("an empty block") << QByteArray() << QString();
    QTest::newRow("only the NUL") << nul << QString();
    QTest::newRow("the NUL first") << nul + utf16(QStringLiteral("hidden")) << QString();
}

void TestClipboardRead::text_within_its_block()
{
    QFETCH(QByteArray, block);
    QFETCH(QString, recorded);
    DrivenController d;
    offer_text(d, {{win32::CF_UNICODETEXT, block}});
    QCOMPARE(d.controller.history, recorded.isNull() ? QStringList() : QStringList{recorded});
    // Asked for once, by the capture itself: Qt's own reading, which would ask again, is not used.
    QCOMPARE(standin::calls_to(Fn::GetData), (QList<Call>{{Fn::GetData, {win32::CF_UNICODETEXT}}}));
}

// A program that promised a text and renders nothing: one request finds it out,
// nothing is recorded, and the text is not asked for again (each ask would wait
// for that program); the next change is recorded as usual.
void TestClipboardRead::unrendered_text_is_asked_for_once()
{
    DrivenController d;
    offer_text(d, {{win32::CF_UNICODETEXT, utf16(QStringLiteral("promised, never given")), false}});
    QVERIFY(d.controller.history.isEmpty());
    QCOMPARE(standin::calls_to(Fn::GetData), (QList<Call>{{Fn::GetData, {win32::CF_UNICODETEXT}}}));
    offer_text(d, {{win32::CF_UNICODETEXT, utf16(QStringLiteral("the next copy"))}});
    QCOMPARE(d.controller.history, QStringList{QStringLiteral("the next copy")});
}

// Every byte Qt's DIB reader takes must be inside the block, or it would keep
// rows of whatever memory held as the image's pixels. What the header says and
// what the block holds, as CF_DIB (and CF_DIBV5 for a V5 header).
void TestClipboardRead::dib_within_its_block_data()
{
    QTest::addColumn<Dib>("dib");
    QTest::addColumn<bool>("recorded");
    QTest::newRow("whole, 32 bits") << Dib{} << true;
    QTest::newRow("biSizeImage 4") << Dib{.size_image = 4} << false;
    QTest::newRow("biSizeImage 0") << Dib{.size_image = 0} << true;
    QTest::newRow("biSizeImage beyond the block") << Dib{.size_image = 1 << 30} << true;
    QTest::newRow("half the rows") << Dib{.rows = 4} << false;
    QTest::newRow("one byte short") << Dib{.size_image = 0, .rows = 7} << false;
    QTest::newRow("no rows at all") << Dib{.rows = 0} << false;
    QTest::newRow("top-down") << Dib{.height = -8} << true;
    QTest::newRow("top-down, half the rows") << Dib{.height = -8, .rows = 4} << false;
    QTest::newRow("24 bits, rows padded") << Dib{.width = 3, .bits = 24} << true;
    QTest::newRow("8 bits with its colour table") << Dib{.bits = 8} << true;
    QTest::newRow("8 bits, two colours used") << Dib{.bits = 8, .colours_used = 2} << true;
    QTest::newRow("8 bits, the colour table cut short") << Dib{.bits = 8, .size_image = 0, .rows = 0, .table = 200} << false;
    QTest::newRow("8 bits, more colours than there can be") << Dib{.bits = 8, .colours_used = 257} << false;
    QTest::newRow("1 bit, 17 wide") << Dib{.width = 17, .height = 9, .bits = 1} << true;
    QTest::newRow("1 bit, a row short") << Dib{.width = 17, .height = 9, .bits = 1, .size_image = 0, .rows = 8} << false;
    QTest::newRow("bit fields, masks after the 40-byte header") << Dib{.compression = 3} << true;
    QTest::newRow("bit fields, the masks left out") << Dib{.compression = 3, .size_image = 0, .masks_after = 0} << false;
    QTest::newRow("V5 header, masks in it and again after it, as Qt writes it")
        << Dib{.header = 124, .compression = 3, .masks_after = 1} << true;
    QTest::newRow("V5 header, masks after it, biSizeImage 0")
        << Dib{.header = 124, .compression = 3, .size_image = 0, .masks_after = 1} << true;
    // The reader takes the rows from 12 bytes after the header, where a program
    // writing the masks only in the header has already begun them.
    QTest::newRow("V5 header, masks only in it, biSizeImage 0")
        << Dib{.header = 124, .compression = 3, .size_image = 0} << false;
    QTest::newRow("V5 header, masks only in it, biSizeImage right") << Dib{.header = 124, .compression = 3} << true;
    QTest::newRow("OS/2 core header, 24 bits") << Dib{.header = 12, .bits = 24} << true;
    QTest::newRow("OS/2 core header, 8 bits, short table") << Dib{.header = 12, .bits = 8, .rows = 0, .table = 3} << false;
    QTest::newRow("run-length encoded") << Dib{.bits = 8, .compression = 1, .size_image = 8} << false;
    QTest::newRow("width 0") << Dib{.width = 0, .rows = 0} << false;
    QTest::newRow("height 0") << Dib{.height = 0} << false;
    QTest::newRow("negative width") << Dib{.width = -8, .rows = 0} << false;
    QTest::newRow("width whose rows overflow") << Dib{.width = 0x7FFFFFFF, .height = 0x7FFFFFFF, .rows = 0} << false;
    QTest::newRow("2 bits a pixel") << Dib{.bits = 2, .rows = 0} << false;
    QTest::newRow("64 bits a pixel") << Dib{.bits = 64, .rows = 0} << false;
    QTest::newRow("header size 200") << Dib{.header = 200} << false;
    QTest::newRow("header size 52") << Dib{.header = 52} << false;
}

void TestClipboardRead::dib_within_its_block()
{
    QFETCH(Dib, dib);
    QFETCH(bool, recorded);
    const QByteArray bytes = dib_bytes(dib);
    const unsigned format = dib.header >= 108 ? win32::CF_DIBV5 : win32::CF_DIB;
    DrivenController d;
    offer_image(d, {{format, bytes}});
    QCOMPARE(d.controller.image_history.size(), recorded ? 1 : 0);
    QVERIFY(d.controller.history.isEmpty());
    if (!recorded)
        return;
    const QImage &image = d.controller.image_history.first();
    QCOMPARE(image.size(), QSize(dib.width, dib.height < 0 ? -dib.height : dib.height));
    for (const QPoint p : {QPoint(0, 0), QPoint(image.width() - 1, image.height() - 1)})
        QCOMPARE(image.pixel(p) | 0xFF000000u, dib.colour);

    // Short of any of its last bytes, its last row's padding included, it is not
    // recorded. (Only a V5 header with the masks after it as well, and rows that
    // biSizeImage places, has bytes the reader passes over: cut, the rows start
    // earlier, and every byte read is still the sender's.)
    if (dib.header >= 108 && dib.masks_after == 1 && dib.size_image != 0)
        return;
    for (qsizetype cut = 1; cut <= 16; ++cut) {
        d.controller.clear_history();
        offer_image(d, {{format, bytes.chopped(cut)}});
        QVERIFY2(d.controller.image_history.isEmpty(), qPrintable(QStringLiteral("%1 bytes short").arg(cut)));
    }
}

// Qt's order among the formats: a DIBV5 the program set itself (listed before
// CF_DIB) first, then PNG, then for a CF_DIB the DIBV5 made from it, then the
// CF_DIB itself; a format that renders nothing gives way to the next, a DIB
// that lies ends the change with nothing recorded.
void TestClipboardRead::image_formats_in_order_data()
{
    QTest::addColumn<Formats>("formats");
    QTest::addColumn<QRgb>("recorded");  // 0: nothing
    const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255);
    const QByteArray v5 = dib_bytes(Dib{.header = 124, .compression = 3, .colour = red});
    const QByteArray dib = dib_bytes(Dib{.colour = green});
    const QByteArray png = png_of(support::solid_image(8, 8, blue));
    const unsigned p = png_format();
    QTest::newRow("own DIBV5, PNG, DIB") << Formats{{win32::CF_DIBV5, v5}, {p, png}, {win32::CF_DIB, dib}} << red;
    QTest::newRow("DIB, PNG, DIBV5 made from it")
        << Formats{{win32::CF_DIB, dib}, {p, png}, {win32::CF_DIBV5, v5}} << blue;
    QTest::newRow("DIB, DIBV5 made from it") << Formats{{win32::CF_DIB, dib}, {win32::CF_DIBV5, v5}} << red;
    QTest::newRow("DIB, and no DIBV5 to be had") << Formats{{win32::CF_DIB, dib}} << green;
    QTest::newRow("DIB, its DIBV5 rendering nothing")
        << Formats{{win32::CF_DIB, dib}, {win32::CF_DIBV5, v5, false}} << green;
    QTest::newRow("DIBV5 alone") << Formats{{win32::CF_DIBV5, v5}} << red;
    QTest::newRow("PNG alone") << Formats{{p, png}} << blue;
    QTest::newRow("PNG that renders nothing, then DIB") << Formats{{p, png, false}, {win32::CF_DIB, dib}} << green;
    QTest::newRow("PNG that is no PNG, then DIB") << Formats{{p, "not a PNG"}, {win32::CF_DIB, dib}} << green;
    QTest::newRow("own DIBV5 that lies, then PNG")
        << Formats{{win32::CF_DIBV5, v5.chopped(40)}, {p, png}} << QRgb(0);
    QTest::newRow("nothing renders") << Formats{{p, png, false}, {win32::CF_DIB, dib, false}} << QRgb(0);
    QTest::newRow("no image format") << Formats{{win32::CF_UNICODETEXT, utf16(QStringLiteral("x"))}} << QRgb(0);
}

void TestClipboardRead::image_formats_in_order()
{
    QFETCH(Formats, formats);
    QFETCH(QRgb, recorded);
    DrivenController d;
    offer_image(d, formats);
    QVERIFY(d.controller.history.isEmpty());
    if (!recorded) {
        QCOMPARE(d.controller.image_history.size(), 0);
        return;
    }
    QCOMPARE(d.controller.image_history.size(), 1);
    QCOMPARE(d.controller.image_history.first().pixel(3, 3) | 0xFF000000u, recorded);
    // Each format is asked for once at most.
    for (const standin::ClipboardData &data : formats)
        QVERIFY(standin::calls_to(Fn::GetData).count(Call{Fn::GetData, {data.format}}) <= 1);
}

// A PNG of under a megabyte can hold 900 MB of pixels: one larger than the whole
// image budget is not recorded (nor decoded: its header says its size), one
// that fits is.
void TestClipboardRead::image_beyond_the_budget()
{
    standin::state().physical_memory = 64ull << 20;  // an eighth: 8 MiB
    DrivenController d;
    QCOMPARE(d.controller.image_budget(), qint64(8) << 20);
    // 1500 x 1500 at 4 bytes: 8.6 MiB.
    offer_image(d, {{png_format(), png_of(support::solid_image(1500, 1500, COLOUR, QImage::Format_RGB32))}});
    QCOMPARE(d.controller.image_history.size(), 0);
    const QImage fits = support::solid_image(1024, 512, COLOUR, QImage::Format_RGB32);  // 2 MiB
    offer_image(d, {{png_format(), png_of(fits)}});
    QCOMPARE(d.controller.image_history.size(), 1);
    QCOMPARE(d.controller.image_history.first().size(), fits.size());
}

// Before anything is asked of the clipboard, its owner must answer: an owner
// that does not (within the bound) is not asked, and nothing is recorded, text
// or image; the next change, its owner answering, is recorded, and so is one
// whose owner has closed. No owner at all asks nobody.
void TestClipboardRead::owner_that_does_not_answer_is_not_asked_data()
{
    QTest::addColumn<bool>("image");
    QTest::newRow("text") << false;
    QTest::newRow("image") << true;
}

void TestClipboardRead::owner_that_does_not_answer_is_not_asked()
{
    QFETCH(bool, image);
    auto &s = standin::state();
    const Formats formats = image ? Formats{{png_format(), png_of(support::solid_image(4, 4, COLOUR))}}
                                  : Formats{{win32::CF_UNICODETEXT, utf16(QStringLiteral("from a hung owner"))}};
    const auto offer = [&](DrivenController &d) { image ? offer_image(d, formats) : offer_text(d, formats); };
    const auto recorded = [&](const DrivenController &d) {
        return image ? d.controller.image_history.size() : d.controller.history.size();
    };
    DrivenController d;
    s.clipboard_owner = 0x77;
    s.hung_windows = {0x77};
    s.calls.clear();
    offer(d);
    QCOMPARE(recorded(d), 0);
    const QList<Call> asked{{Fn::SendMessageTimeoutW, {0x77, CLIPBOARD_OWNER_WAIT_MS}}};
    QCOMPARE(standin::calls_to(Fn::SendMessageTimeoutW), asked);
    QVERIFY2(!standin::called(Fn::GetData) && !standin::called(Fn::EnumFormatEtc), qPrintable(standin::all_calls()));

    s.hung_windows.clear();
    s.calls.clear();
    offer(d);
    QCOMPARE(recorded(d), 1);
    // The owner was asked first, the data after.
    QCOMPARE(standin::calls_to(Fn::SendMessageTimeoutW), asked);
    QVERIFY2(standin::happened_before(Fn::SendMessageTimeoutW, Fn::GetData), qPrintable(standin::all_calls()));

    // An owner that has closed (its data set, nothing left to render) is no reason to pass the copy by.
    s.gone_windows = {0x77};
    d.controller.clear_history();
    offer(d);
    QCOMPARE(recorded(d), 1);

    s.calls.clear();
    s.clipboard_owner = 0;
    d.controller.clear_history();
    offer(d);
    QCOMPARE(recorded(d), 1);
    QVERIFY2(!standin::called(Fn::SendMessageTimeoutW), qPrintable(standin::all_calls()));
}

QTEST_MAIN(TestClipboardRead)
#include "tst_clipboard_read.moc"
