// The controller's capture and history store: clipboard changes into the lists, pins, clearing.
#include "app/clipvane.h"

#include "history/clipboard_read.h"
#include "history/pins_file.h"
#include "history/whitespace.h"
#include "popup/thumbnails.h"
#include "win/clipboard_owner.h"
#include "win/win32.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QIODevice>
#include <QMimeData>

#include <algorithm>
#include <optional>

namespace {

const QLatin1String WINDOWS_FORMAT_PREFIX("application/x-qt-windows-mime;value=\"");

// The spelling in which the clipboard offers a Windows format, or a null string. Windows
// registers format names without regard to letter case and every program sees the spelling
// registered first in the session, so a marker may come in any case.
QString offered_windows_format(const QStringList &formats, QLatin1String name)
{
    for (const QString &format : formats) {
        if (format.size() == WINDOWS_FORMAT_PREFIX.size() + name.size() + 1
            && format.startsWith(WINDOWS_FORMAT_PREFIX) && format.endsWith(QLatin1Char('"'))
            && QStringView(format).sliced(WINDOWS_FORMAT_PREFIX.size(), name.size())
                       .compare(name, Qt::CaseInsensitive) == 0)
            return format;
    }
    return QString();
}

// What password managers put beside a secret so that clipboard histories leave it alone.
bool marked_secret(const QMimeData &mime)
{
    const QStringList formats = mime.formats();
    if (!offered_windows_format(formats, QLatin1String("ExcludeClipboardContentFromMonitorProcessing")).isNull()
        || !offered_windows_format(formats, QLatin1String("Clipboard Viewer Ignore")).isNull())
        return true;
    const QString history_flag = offered_windows_format(formats, QLatin1String("CanIncludeInClipboardHistory"));
    if (!history_flag.isNull()) {
        const QByteArray value = mime.data(history_flag);
        if (value.size() >= 4 && value[0] == 0 && value[1] == 0 && value[2] == 0 && value[3] == 0)
            return true;
    }
    const QString kde_hint = QStringLiteral("x-kde-passwordManagerHint");
    return formats.contains(kde_hint) && mime.data(kde_hint) == "secret";
}

QString trim_nuls(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() == 0)
        ++begin;
    while (end > begin && text[end - 1].unicode() == 0)
        --end;
    return begin == 0 && end == text.size() ? text : text.sliced(begin, end - begin);
}

// The PNG encoding hashed as it is written: the signature of a big image needs no
// buffer the size of its PNG (for 8000 x 8000 pixels, some hundred megabytes).
class Sha256Sink : public QIODevice
{
public:
    QCryptographicHash hash{QCryptographicHash::Sha256};
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        hash.addData(QByteArrayView(data, size));
        return size;
    }
};

}  // namespace

void Clipvane::on_clipboard_changed()
{
    if (ignore_next_clipboard_change) {
        ignore_next_clipboard_change = false;
        return;
    }
    // What another program put there is read by the capture itself (Qt's own
    // reading overruns short blocks); what this program put there is its own
    // data, which Qt hands back as it is. Every request for data an owner only
    // promised waits for it: one that does not answer is not asked for anything,
    // the markers' values included.
    const bool foreign = win32::clipboard_is_native() && !owns_clipboard();
    if (foreign && !clipboard_owner_answers())
        return;
    const QMimeData *mime = clipboard->mimeData();
    if (!mime || marked_secret(*mime))
        return;
    if (mime->hasImage()) {
        // The image is made fresh for this call and nothing else writes its pixels:
        // it is handed over as the history's own, which spares a full copy of every screenshot.
        const QImage image = foreign ? read_clipboard_image(image_budget()) : clipboard->image();
        if (!image.isNull())
            add_own_image(image);
        return;
    }
    if (!mime->hasText())
        return;
    QString text;
    if (foreign) {
        std::optional<QString> read = read_clipboard_text();
        if (!read)
            return;
        text = std::move(*read);
    } else {
        text = clipboard->text();
    }
    if (text.isEmpty())
        return;
    text = trim_nuls(text);
    if (is_blank(text) || is_pinned(text))
        return;
    history.removeOne(text);
    history.prepend(text);
    trim_history();
}

void Clipvane::trim_history()
{
    history.removeIf([this](const QString &text) { return is_pinned(text); });
    if (history.size() > MAX_HISTORY)
        history.resize(MAX_HISTORY);
}

QString Clipvane::image_signature(const QImage &image)
{
    Sha256Sink png;
    png.open(QIODevice::WriteOnly);
    if (image.save(&png, "PNG"))
        return QString::fromLatin1(png.hash.result().toHex());
    // Qt's PNG writer refuses some images (libpng takes at most 1,000,000 pixels a row): their
    // signature is taken from the pixels themselves, so that two of them are never one. The tag
    // keeps it apart from every PNG's; each row's padding beyond its pixels is left out, since it
    // holds whatever the memory held and would keep the same image from matching itself.
    QCryptographicHash &hash = png.hash;
    hash.reset();
    hash.addData(QByteArrayView("clipvane raw image\n"));
    const auto add_number = [&hash](qint64 n) {
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(&n), sizeof n));
    };
    add_number(image.format());
    add_number(image.width());
    add_number(image.height());
    const QList<QRgb> colours = image.colorTable();
    add_number(colours.size());
    for (const QRgb colour : colours)
        add_number(colour);
    const qint64 bits = qint64(image.width()) * image.depth();
    const qsizetype whole_bytes = qsizetype(bits / 8);
    const int spare_bits = int(bits % 8);
    for (int y = 0; y < image.height(); ++y) {
        const uchar *line = image.constScanLine(y);
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(line), whole_bytes));
        if (spare_bits) {
            // The last byte's bits that are no pixel's: the high ones for MonoLSB, the low ones otherwise.
            const uchar kept = image.format() == QImage::Format_MonoLSB ? uchar((1u << spare_bits) - 1)
                                                                       : uchar(0xFF00u >> spare_bits);
            const char last = char(line[whole_bytes] & kept);
            hash.addData(QByteArrayView(&last, 1));
        }
    }
    return QString::fromLatin1(hash.result().toHex());
}

qint64 Clipvane::image_budget() const
{
    if (image_budget_bytes == 0) {
        const auto memory = static_cast<qint64>(win32::physical_memory() / IMAGE_BUDGET_SHARE);
        image_budget_bytes = memory > 0 ? std::min(memory, IMAGE_BUDGET_MAX_BYTES) : IMAGE_BUDGET_MAX_BYTES;
    }
    return image_budget_bytes;
}

void Clipvane::add_image_to_history(const QImage &image)
{
    if (image.isNull() || image.sizeInBytes() > image_budget())
        return;
    // The history keeps pixels of its own: the caller's image may be on memory it reuses.
    add_own_image(image.copy());
}

void Clipvane::add_own_image(const QImage &copy)
{
    // One image larger than the whole budget would push every other out and still not fit.
    if (copy.isNull() || copy.sizeInBytes() > image_budget())
        return;
    const QString signature = image_signature(copy);
    const qsizetype p = image_signatures.indexOf(signature);
    if (p == 0)
        return;
    if (p > 0) {
        image_signatures.removeAt(p);
        image_history.removeAt(p);
        image_thumbnails.removeAt(p);
    }
    image_history.prepend(copy);
    image_signatures.prepend(signature);
    image_thumbnails.prepend(thumbnail_of(copy, thumbnail_ratio));
    if (image_history.size() > MAX_IMAGE_HISTORY) {
        image_history.resize(MAX_IMAGE_HISTORY);
        image_signatures.resize(MAX_IMAGE_HISTORY);
        image_thumbnails.resize(MAX_IMAGE_HISTORY);
    }
    // The oldest go until the history fits its budget; the newest fits by itself.
    qint64 held = 0;
    for (const QImage &image : std::as_const(image_history))
        held += image.sizeInBytes();
    while (held > image_budget()) {
        held -= image_history.takeLast().sizeInBytes();
        image_signatures.removeLast();
        image_thumbnails.removeLast();
    }
}

void Clipvane::toggle_pin(const QString &text)
{
    const bool pinning = !is_pinned(text);
    // Only this change is added to what the file holds when it is saved, never the run's whole list.
    unsaved_pin_changes.append({text, pinning});
    if (!pinning) {
        pinned.removeOne(text);
        pinned_set.remove(PinKey{text});
        if (!history.contains(text))
            history.prepend(text);
    } else {
        pinned.append(text);
        pinned_set.insert(PinKey{text});
        history.removeOne(text);
    }
    pinned_set_of = pinned;  // in step again, without making the set anew
    trim_history();
    save_pins_now();
    refresh_visible_popup();
}

size_t qHash(const PinKey &key, size_t seed)
{
    constexpr qsizetype END = 32;
    const QStringView text(key.text);
    if (text.size() <= 2 * END)
        return qHash(text, seed);
    return qHashMulti(seed, text.size(), text.first(END), text.last(END));
}

bool Clipvane::is_pinned(const QString &text) const
{
    if (!pinned.isSharedWith(pinned_set_of)) {
        pinned_set.clear();
        pinned_set.reserve(pinned.size());
        for (const QString &pin : pinned)
            pinned_set.insert(PinKey{pin});
        pinned_set_of = pinned;
    }
    return pinned_set.contains(PinKey{text});
}

void Clipvane::clear_history()
{
    history.clear();
    image_history.clear();
    image_signatures.clear();
    image_thumbnails.clear();
    refresh_visible_popup();
}
