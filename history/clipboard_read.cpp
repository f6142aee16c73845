// The capture's own reads of another program's clipboard data. Qt 6.4's Windows
// clipboard reads a text with no length (past a block that lacks its NUL) and
// hands its DIB reader blocks that run short, which then keeps rows of whatever
// memory held; and for a program's own data object it asks that program again
// after the capture's check. So the capture reads each block itself, once.
#include "history/clipboard_read.h"

#include "app/clipvane.h"
#include "win/win32.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>

#include <algorithm>
#include <vector>

namespace {

// A stream (a few programs offer their data only so) is read whole into memory: no longer than this.
constexpr std::size_t STREAM_LIMIT = std::size_t(IMAGE_ALLOCATION_LIMIT_MB) << 20;

QString text_within(const char *bytes, std::size_t size)
{
    const std::size_t units = size / 2;
    std::size_t length = 0;
    while (length < units && (bytes[2 * length] != 0 || bytes[2 * length + 1] != 0))
        ++length;
    QString text(static_cast<qsizetype>(length), Qt::Uninitialized);
    std::copy_n(bytes, 2 * length, reinterpret_cast<char *>(text.data()));
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

quint32 u32(const char *at) { return qFromLittleEndian<quint32>(at); }
quint16 u16(const char *at) { return qFromLittleEndian<quint16>(at); }

// Whether every byte Qt's DIB reader takes from this block lies inside it. The
// reader takes the header and, after a 40-byte one with BI_BITFIELDS, three
// masks; then the colour table; and the rows from where biSizeImage puts them
// at the block's end (when it is less than the block), else right after the
// header, and after a BITMAPV4 or V5 header with BI_BITFIELDS the three masks
// it assumes there as well. A row it cannot read whole it leaves as memory held.
// Run-length DIBs are refused: their runs need not cover every pixel, and the
// reader leaves the others the same way.
bool dib_fits(const char *bytes, std::size_t size)
{
    if (size < 4)
        return false;
    const quint32 header = u32(bytes);
    if (header != 12 && header != 40 && header != 64 && header != 108 && header != 124)
        return false;
    if (size < header)
        return false;
    const bool core = header == 12;
    const qint64 width = core ? u16(bytes + 4) : qint32(u32(bytes + 4));
    const qint64 height = core ? u16(bytes + 6) : qint32(u32(bytes + 8));
    const quint16 planes = core ? u16(bytes + 8) : u16(bytes + 12);
    const quint16 bits = core ? u16(bytes + 10) : u16(bytes + 14);
    const quint32 compression = core ? 0 : u32(bytes + 16);
    const quint32 size_image = core ? 0 : u32(bytes + 20);
    const quint32 colours_used = core ? 0 : u32(bytes + 32);
    const bool bitfields = compression == 3;
    if (width <= 0 || height == 0 || planes != 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return false;
    if (compression != 0 && !(bitfields && (bits == 16 || bits == 32)))
        return false;

    const std::size_t colours = bits <= 8 ? (colours_used ? colours_used : 1u << bits) : 0;
    if (colours > 256)
        return false;
    const std::size_t masks_read = bitfields && header < 108 ? 12 : 0;
    const std::size_t header_end = header + masks_read + colours * (core ? 3 : 4);
    std::size_t start = header + (bitfields ? 12 : 0);
    if (size_image > 0 && size_image < size)
        start = size - size_image;
    start = std::max(start, header_end);
    if (start > size)
        return false;
    const std::size_t stride = std::size_t((width * bits + 31) / 32) * 4;
    const auto rows = static_cast<std::size_t>(height < 0 ? -height : height);
    return rows <= (size - start) / stride;
}

// An image read by Qt's reader of that format from bytes held elsewhere: no
// copy of them. Null, without decoding, when its header asks for more than budget.
QImage decode(const char *bytes, std::size_t size, const char *format, qint64 budget)
{
    QByteArray data = QByteArray::fromRawData(bytes, static_cast<qsizetype>(size));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    const QSize claimed = reader.size();
    if (claimed.isValid() && image_bytes(claimed, reader.imageFormat()) > budget)
        return QImage();
    return reader.read();
}

}  // namespace

qint64 image_bytes(QSize size, QImage::Format format)
{
    const int depth = format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
    const qint64 line = (qint64(size.width()) * depth + 31) / 32 * 4;
    return line * size.height();
}

bool clipboard_owner_answers()
{
    const win32::Window owner = win32::clipboard_owner();
    return owner == 0 || win32::window_answers(owner, CLIPBOARD_OWNER_WAIT_MS) != win32::WindowAnswer::silent;
}

std::optional<QString> read_clipboard_text()
{
    QString text;
    if (!win32::clipboard_data(win32::CF_UNICODETEXT, STREAM_LIMIT,
                               [&text](const char *bytes, std::size_t size) { text = text_within(bytes, size); }))
        return std::nullopt;
    return text;
}

QImage read_clipboard_image(qint64 budget)
{
    const std::vector<unsigned> formats = win32::clipboard_formats();
    const auto place = [&formats](unsigned format) {
        return std::find(formats.begin(), formats.end(), format) - formats.begin();
    };
    const auto offered = [&](unsigned format) { return place(format) < std::ptrdiff_t(formats.size()); };
    const unsigned png = win32::clipboard_format(QStringLiteral("PNG"));

    // Qt's order: a DIBV5 listed before CF_DIB is the program's own and keeps its
    // transparency (one Windows makes from CF_DIB comes after it); then the PNG
    // browsers and office programs add; then, for a CF_DIB, its DIBV5 as Qt asks
    // (Windows makes one, and a Qt program renders it at 32 bits, quicker to read
    // than its 24-bit DIB), and the DIB itself when there is none.
    const bool own_v5 = offered(win32::CF_DIBV5) && place(win32::CF_DIBV5) < place(win32::CF_DIB);
    std::vector<unsigned> order;
    if (own_v5)
        order.push_back(win32::CF_DIBV5);
    if (png && offered(png))
        order.push_back(png);
    if (offered(win32::CF_DIB)) {
        if (!own_v5)
            order.push_back(win32::CF_DIBV5);
        order.push_back(win32::CF_DIB);
    }

    for (const unsigned format : order) {
        QImage image;
        bool refused = false;
        const bool dib = format != png;
        win32::clipboard_data(format, STREAM_LIMIT, [&](const char *bytes, std::size_t size) {
            refused = dib && !dib_fits(bytes, size);
            if (!refused)
                image = decode(bytes, size, dib ? "dib" : "png", budget);
        });
        // A DIB that lies about its size is nobody's picture: nothing of this change is recorded.
        if (refused)
            return QImage();
        if (!image.isNull())
            return image;
    }
    return QImage();
}
