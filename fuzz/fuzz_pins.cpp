// The pins file reader on arbitrary bytes, and the writer on arbitrary UTF-16.
// Besides crashes it checks that whatever loads is a valid pin list that
// survives the writer unchanged, that the reader agrees with RapidJSON alone
// wherever RapidJSON alone reads the file and with the fuzzer's own reader
// (reference_pins.cpp) on every file, and that every pin list the writer is
// given, unpaired surrogates and all, comes back from its file.
#include "history/pins_file.h"
#include "history/whitespace.h"
#include "reference_pins.h"

#include <QSet>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void check_reader(const QByteArray &bytes)
{
    const std::optional<QStringList> pins = parse_pins(bytes);
    const std::optional<QStringList> plain = parse_pins_unprepared(bytes);
    if (plain && plain != pins)
        std::abort();
    if (reference_pins(bytes) != pins)
        std::abort();
    if (!pins)
        return;
    if (bytes.startsWith("\xEF\xBB\xBF") || bytes.contains('\0'))
        std::abort();
    QSet<QString> seen;
    for (const QString &pin : *pins) {
        if (is_blank(pin) || seen.contains(pin))
            std::abort();
        seen.insert(pin);
    }
    if (parse_pins(encode_pins(*pins)) != pins)
        std::abort();
}

// The input as UTF-16 units, cut into pins at each U+2029.
void check_writer(const uint8_t *data, size_t size)
{
    QString text(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(text.data(), data, size / 2 * 2);  // never through a decoder: lone surrogates stay
    QStringList kept;
    for (const QString &pin : text.split(QChar(0x2029)))
        if (!is_blank(pin) && !kept.contains(pin))
            kept << pin;
    if (parse_pins(encode_pins(text.split(QChar(0x2029)))) != kept)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    check_reader(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    check_writer(data, size);
    return 0;
}
