// The pins file reader on arbitrary bytes. Besides crashes it checks that
// whatever loads is a valid pin list and survives the writer unchanged.
#include "history/pins_file.h"
#include "history/whitespace.h"

#include <QSet>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const std::optional<QStringList> pins = parse_pins(bytes);
    if (!pins)
        return 0;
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
    return 0;
}
