#include "history/pins_file.h"

#include "history/whitespace.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <QtGlobal>

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <string_view>

QString PINS_FILE;

namespace {

// Set when an unreadable file could not be moved aside: saving would destroy it.
bool save_blocked = false;

QString env(const char *name) { return qEnvironmentVariable(name); }

bool set_aside(const QString &path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(target) && n < 1000; ++n)
        target = path + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
    return QFile::rename(path, target);
}

void append_escaped(QString &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    for (QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'"': out += QLatin1String("\\\""); break;
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'\b': out += QLatin1String("\\b"); break;
        case u'\f': out += QLatin1String("\\f"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        default:
            if (u < 0x20) {
                out += QLatin1String("\\u00");
                out += QLatin1Char(hex[u >> 4]);
                out += QLatin1Char(hex[u & 0xF]);
            } else {
                out += c;
            }
        }
    }
}

bool has_unpaired_surrogate(const QString &text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate()) {
            if (i + 1 >= n || !text[i + 1].isLowSurrogate())
                return true;
            ++i;
        } else if (c.isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

// RapidJSON fails the whole parse at a number beyond the range of a double (1e309), even
// when numbers are handed over as text. Every number is dropped anyway, so one pass over the
// bytes, following string boundaries as the parser does, first turns each into 0.
// The length of the JSON number at i, or 0: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
qsizetype number_length(const char *d, qsizetype n, qsizetype i)
{
    const auto digit = [&](qsizetype k) { return k < n && d[k] >= '0' && d[k] <= '9'; };
    const qsizetype start = i;
    if (i < n && d[i] == '-')
        ++i;
    if (!digit(i))
        return 0;
    if (d[i++] != '0')
        while (digit(i))
            ++i;
    if (i < n && d[i] == '.' && digit(i + 1))
        for (i += 2; digit(i); ++i) {}
    if (i < n && (d[i] == 'e' || d[i] == 'E')) {
        qsizetype k = i + 1;
        if (k < n && (d[k] == '+' || d[k] == '-'))
            ++k;
        if (digit(k))
            for (i = k + 1; digit(i); ++i) {}
    }
    return i - start;
}

QByteArray numbers_as_zero(const QByteArray &bytes)
{
    QByteArray out;
    const char *d = bytes.constData();
    const qsizetype n = bytes.size();
    qsizetype copied = 0;  // once anything is replaced, out holds bytes[0, copied) rewritten
    bool changed = false;
    bool in_string = false;
    // Only where a value may stand: a number token elsewhere is an error the parser must still see.
    bool value_may_start = true;
    for (qsizetype i = 0; i < n;) {
        const char c = d[i];
        if (in_string) {
            if (c == '"')
                in_string = false;
            i += c == '\\' ? 2 : 1;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++i;
            continue;
        }
        if (value_may_start && (c == '-' || (c >= '0' && c <= '9'))) {
            if (const qsizetype length = number_length(d, n, i)) {
                if (!changed)
                    out.reserve(n);
                changed = true;
                out.append(d + copied, i - copied);
                // The space keeps what follows from joining the 0: "1e309.5" must stay an error.
                out.append("0 ");
                i += length;
                copied = i;
                value_may_start = false;
                continue;
            }
        }
        in_string = c == '"';
        value_may_start = c == '[' || c == ',' || c == ':';
        ++i;
    }
    if (!changed)
        return bytes;
    out.append(d + copied, n - copied);
    return out;
}

// Keeps the strings directly inside the top-level array.
struct PinsReader : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, PinsReader> {
    QStringList kept;
    QSet<QString> seen;
    int depth = 0;

    // Null, booleans: a top-level one is no list of pins.
    bool Default() { return depth > 0; }
    bool RawNumber(const char *text, rapidjson::SizeType length, bool)
    {
        const std::string_view number(text, length);
        // RapidJSON also takes Inf, -NaN and NaN or Inf followed by a fraction or exponent.
        if (number.find_first_of("IN") != std::string_view::npos
            && number != "NaN" && number != "Infinity" && number != "-Infinity")
            return false;
        return depth > 0;
    }
    bool String(const char *text, rapidjson::SizeType length, bool)
    {
        if (depth == 0)
            return false;
        // RapidJSON lets "\udc00" through as ill-formed UTF-8; such a file is
        // refused wherever the string stands. A pin may start with U+FEFF: the
        // decoder must not drop it as a BOM.
        QStringDecoder utf8(QStringDecoder::Utf8,
                            QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        const QString pin = utf8(QByteArrayView(text, length));
        if (utf8.hasError())
            return false;
        if (depth == 1 && !is_blank(pin) && !seen.contains(pin)) {
            seen.insert(pin);
            kept << pin;
        }
        return true;
    }
    bool Key(const char *text, rapidjson::SizeType length, bool copy) { return String(text, length, copy); }
    bool StartArray()
    {
        ++depth;
        return true;
    }
    bool EndArray(rapidjson::SizeType)
    {
        --depth;
        return true;
    }
    bool StartObject()
    {
        if (depth == 0)
            return false;
        ++depth;
        return true;
    }
    bool EndObject(rapidjson::SizeType)
    {
        --depth;
        return true;
    }
};

}  // namespace

QString get_data_dir()
{
    QString base = env("APPDATA");
    if (base.isEmpty())
        base = env("USERPROFILE");
    if (base.isEmpty())
        base = env("HOMEDRIVE") + env("HOMEPATH");
    if (base.isEmpty())
        base = QDir::homePath();
    const QString dir = QDir(QDir::fromNativeSeparators(base)).filePath(QStringLiteral("KOVA Clipvane"));
    // A folder that cannot be made only means the pins are not kept this run:
    // loading finds no file and saving fails quietly.
    QDir().mkpath(dir);
    return dir;
}

void init_pins_file()
{
    PINS_FILE = QDir(get_data_dir()).filePath(QStringLiteral("pins.json"));
    save_blocked = false;
}

std::optional<QStringList> parse_pins(const QByteArray &bytes)
{
    // No JSON text holds a NUL byte, but RapidJSON reads one as the end of
    // the input and would take "[...]\0garbage".
    if (bytes.startsWith("\xEF\xBB\xBF") || bytes.contains('\0'))
        return std::nullopt;
    // A plain MemoryStream: RapidJSON's UTF-8 wrapper skips each byte of a BOM on its own.
    const QByteArray prepared = numbers_as_zero(bytes);
    rapidjson::MemoryStream stream(prepared.constData(), static_cast<size_t>(prepared.size()));
    PinsReader pins;
    rapidjson::Reader reader;
    // Iterative: a deeply nested file must not exhaust the stack.
    reader.Parse<rapidjson::kParseNanAndInfFlag | rapidjson::kParseValidateEncodingFlag
                 | rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag>(stream, pins);
    if (reader.HasParseError())
        return std::nullopt;
    return pins.kept;
}

std::optional<QByteArray> encode_pins(const QStringList &pins)
{
    if (pins.isEmpty())
        return QByteArray("[]");
    QString out = QStringLiteral("[\r\n");
    for (qsizetype i = 0; i < pins.size(); ++i) {
        if (has_unpaired_surrogate(pins[i]))
            return std::nullopt;
        out += QLatin1String("  \"");
        append_escaped(out, pins[i]);
        out += QLatin1Char('"');
        out += QLatin1String(i + 1 < pins.size() ? ",\r\n" : "\r\n");
    }
    out += QLatin1Char(']');
    return out.toUtf8();
}

QStringList load_pins()
{
    if (PINS_FILE.isEmpty() || !QFileInfo::exists(PINS_FILE))
        return {};
    QFile file(PINS_FILE);
    std::optional<QStringList> pins;
    if (file.open(QIODevice::ReadOnly))
        pins = parse_pins(file.readAll());
    if (file.error() != QFileDevice::NoError)
        pins.reset();
    file.close();
    if (pins)
        return *pins;
    if (!set_aside(PINS_FILE))
        save_blocked = true;
    return {};
}

void save_pins(const QStringList &pins)
{
    if (PINS_FILE.isEmpty() || save_blocked)
        return;
    const std::optional<QByteArray> bytes = encode_pins(pins);
    if (!bytes)
        return;
    // Respect a pins file the user made read-only.
    const QFileInfo info(PINS_FILE);
    if (info.exists() && !(info.permissions() & QFileDevice::WriteOwner))
        return;
    QSaveFile file(PINS_FILE);
    if (!file.open(QIODevice::WriteOnly))
        return;
    if (file.write(*bytes) != bytes->size()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}
