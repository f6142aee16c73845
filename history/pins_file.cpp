#include "history/pins_file.h"

#include "history/whitespace.h"

#include "win/win32.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QThread>
#include <QtGlobal>

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <array>
#include <string_view>

QString PINS_FILE;

namespace {

// Set when the file could not be read, or its unreadable content could not be moved aside:
// saving would destroy it.
bool save_blocked = false;
// Counts the saves of this process, for the temporary files' names.
int saves_begun = 0;

// The temporary file of a save: "pins.json.clipvane-<process id>-<n>.tmp". Two Windows sessions
// of one user share the folder, hence the process id; no person and no other program names a
// file so, and only such a name is ever removed by the clean-up.
QString temporary_name()
{
    return PINS_FILE + QStringLiteral(".clipvane-%1-%2.tmp").arg(QCoreApplication::applicationPid()).arg(++saves_begun);
}

QRegularExpression temporary_pattern(const QString &pins_name)
{
    return QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(pins_name)
                              + QStringLiteral("\\.clipvane-[0-9]+-[0-9]+\\.tmp$"));
}

std::optional<QByteArray> read_whole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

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
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text[i].unicode();
        switch (u) {
        case u'"': out += QLatin1String("\\\""); break;
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'\b': out += QLatin1String("\\b"); break;
        case u'\f': out += QLatin1String("\\f"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        default:
            if (QChar::isHighSurrogate(u) && i + 1 < n && text[i + 1].isLowSurrogate()) {
                out += text[i];
                out += text[++i];
            } else if (u < 0x20 || QChar::isSurrogate(u)) {
                // An unpaired surrogate has no UTF-8 form: the escape keeps the pin whole.
                out += QLatin1String("\\u");
                for (int shift = 12; shift >= 0; shift -= 4)
                    out += QLatin1Char(hex[(u >> shift) & 0xF]);
            } else {
                out += QChar(u);
            }
        }
    }
}

// WORKAROUND: RapidJSON cannot read two things a pins file may hold. A number beyond the range of a
// double (1e309) fails the whole parse even when numbers are handed over as text, and a "\u"
// escape of an unpaired surrogate is refused (a high one) or turned into ill-formed UTF-8
// (a low one). One pass over the bytes, following string boundaries as the parser does, gives
// it a text it can read: each number becomes 0, since every number is dropped anyway, and each
// lone surrogate escape becomes an escape of SENTINEL, a noncharacter; the string handler puts
// the unit back. A SENTINEL the file itself holds is noted too, so every one maps back exactly.
constexpr char16_t SENTINEL = 0xFDD0;

struct Prepared {
    QByteArray bytes;
    QList<char16_t> units;  // for each SENTINEL in the strings, in order, the unit it stands for
};

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The unit of a "\uXXXX" escape at i, or -1. The hex digits may be of either case: JSON does
// not tell "\uD800" from "\ud800", so both are the same lone surrogate.
int escaped_unit(const char *d, qsizetype n, qsizetype i)
{
    if (i + 6 > n || d[i] != '\\' || d[i + 1] != 'u')
        return -1;
    int unit = 0;
    for (qsizetype k = i + 2; k < i + 6; ++k) {
        const int digit = hex_digit(d[k]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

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

// Inside a string, the bytes the pass has to look at: the rest it skips a table look-up at a time.
constexpr std::array<bool, 256> ENDS_PLAIN_RUN = [] {
    std::array<bool, 256> ends{};
    ends[uchar('"')] = ends[uchar('\\')] = ends[0xEF] = true;
    return ends;
}();

Prepared prepare(const QByteArray &bytes)
{
    Prepared out;
    const char *d = bytes.constData();
    const qsizetype n = bytes.size();
    qsizetype copied = 0;  // once anything is replaced, out.bytes holds bytes[0, copied) rewritten
    bool changed = false;
    const auto replace = [&](qsizetype at, qsizetype length, QByteArrayView with) {
        if (!changed)
            out.bytes.reserve(n);
        changed = true;
        out.bytes.append(d + copied, at - copied);
        out.bytes.append(with);
        copied = at + length;
    };
    bool in_string = false;
    // Only where a value may stand: a number token elsewhere is an error the parser must still see.
    bool value_may_start = true;
    for (qsizetype i = 0; i < n;) {
        const char c = d[i];
        if (!in_string) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++i;
                continue;
            }
            if (value_may_start && (c == '-' || (c >= '0' && c <= '9'))) {
                if (const qsizetype length = number_length(d, n, i)) {
                    // The space keeps what follows from joining the 0: "1e309.5" must stay an error.
                    replace(i, length, "0 ");
                    i += length;
                    value_may_start = false;
                    continue;
                }
            }
            in_string = c == '"';
            value_may_start = c == '[' || c == ',' || c == ':';
            ++i;
            continue;
        }
        while (i < n && !ENDS_PLAIN_RUN[uchar(d[i])])
            ++i;
        if (i >= n)
            break;
        if (d[i] == '"') {
            in_string = false;
            ++i;
        } else if (d[i] == '\\') {
            const int unit = escaped_unit(d, n, i);
            if (unit < 0) {
                i += 2;  // any other escape; a bad one is left for the parser to refuse
            } else if (QChar::isHighSurrogate(char32_t(unit)) && escaped_unit(d, n, i + 6) >= 0
                       && QChar::isLowSurrogate(char32_t(escaped_unit(d, n, i + 6)))) {
                i += 12;  // a pair: the parser reads it
            } else {
                if (QChar::isSurrogate(char32_t(unit))) {
                    replace(i, 6, "\\ufdd0");
                    out.units << char16_t(unit);
                } else if (unit == SENTINEL) {
                    out.units << SENTINEL;
                }
                i += 6;
            }
        } else {
            if (i + 2 < n && d[i + 1] == '\xB7' && d[i + 2] == '\x90')  // SENTINEL in UTF-8
                out.units << SENTINEL;
            ++i;
        }
    }
    if (!changed)
        out.bytes = bytes;
    else
        out.bytes.append(d + copied, n - copied);
    return out;
}

// Keeps the strings directly inside the top-level array.
struct PinsReader : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, PinsReader> {
    QStringList kept;
    QSet<QString> seen;
    int depth = 0;
    const QList<char16_t> &units;
    qsizetype next_unit = 0;

    explicit PinsReader(const QList<char16_t> &sentinel_units) : units(sentinel_units) {}

    // Null, booleans: a top-level one is no list of pins.
    bool Default() { return depth > 0; }
    bool RawNumber(const char *text, rapidjson::SizeType length, bool)
    {
        const std::string_view number(text, length);
        // WORKAROUND: RapidJSON also takes Inf, -NaN and NaN or Inf followed by a fraction or exponent.
        if (number.find_first_of("IN") != std::string_view::npos
            && number != "NaN" && number != "Infinity" && number != "-Infinity")
            return false;
        return depth > 0;
    }
    bool String(const char *text, rapidjson::SizeType length, bool)
    {
        if (depth == 0)
            return false;
        // A lone surrogate escape that the preparation missed would come through as
        // ill-formed UTF-8; such a file is refused wherever the string stands.
        // WORKAROUND: a pin may start with U+FEFF: Qt's decoder must not drop it as a BOM.
        QStringDecoder utf8(QStringDecoder::Utf8,
                            QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        QString pin = utf8(QByteArrayView(text, length));
        if (utf8.hasError())
            return false;
        if (!units.isEmpty()) {
            for (qsizetype at = pin.indexOf(QChar(SENTINEL)); at >= 0; at = pin.indexOf(QChar(SENTINEL), at + 1)) {
                if (next_unit == units.size())
                    return false;
                pin[at] = QChar(units[next_unit++]);
            }
        }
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

std::optional<QStringList> read_array(const QByteArray &bytes, const QList<char16_t> &units)
{
    // WORKAROUND: a plain MemoryStream, since RapidJSON's UTF-8 wrapper skips each byte of a BOM on its own.
    rapidjson::MemoryStream stream(bytes.constData(), static_cast<size_t>(bytes.size()));
    PinsReader pins(units);
    rapidjson::Reader reader;
    // Iterative: a deeply nested file must not exhaust the stack.
    reader.Parse<rapidjson::kParseNanAndInfFlag | rapidjson::kParseValidateEncodingFlag
                 | rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag>(stream, pins);
    if (reader.HasParseError() || pins.next_unit != units.size())
        return std::nullopt;
    return pins.kept;
}

bool refused_outright(const QByteArray &bytes)
{
    // WORKAROUND: no JSON text holds a NUL byte, but RapidJSON reads one as the end
    // of the input and would take "[...]\0garbage".
    return bytes.startsWith("\xEF\xBB\xBF") || bytes.contains('\0');
}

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
    if (refused_outright(bytes))
        return std::nullopt;
    const Prepared prepared = prepare(bytes);
    return read_array(prepared.bytes, prepared.units);
}

std::optional<QStringList> parse_pins_unprepared(const QByteArray &bytes)
{
    if (refused_outright(bytes))
        return std::nullopt;
    return read_array(bytes, {});
}

QByteArray encode_pins(const QStringList &pins)
{
    if (pins.isEmpty())
        return QByteArray("[]");
    QString out = QStringLiteral("[\r\n");
    for (qsizetype i = 0; i < pins.size(); ++i) {
        out += QLatin1String("  \"");
        append_escaped(out, pins[i]);
        out += QLatin1Char('"');
        out += QLatin1String(i + 1 < pins.size() ? ",\r\n" : "\r\n");
    }
    out += QLatin1Char(']');
    return out.toUtf8();
}

void remove_stray_save_files()
{
    if (PINS_FILE.isEmpty())
        return;
    const QFileInfo pins(PINS_FILE);
    const QRegularExpression temporary = temporary_pattern(pins.fileName());
    const QDateTime stale = QDateTime::currentDateTime().addSecs(-STRAY_SAVE_FILE_AGE_SECONDS);
    const QFileInfoList candidates = pins.absoluteDir().entryInfoList(
        {pins.fileName() + QStringLiteral(".clipvane-*.tmp")},
        QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo &file : candidates) {
        if (!temporary.match(file.fileName()).hasMatch())
            continue;
        // A young one may be another session's save in progress (its open file also refuses
        // deletion on Windows); a read-only one was kept on purpose.
        if (!(file.lastModified() < stale) || !(file.permissions() & QFileDevice::WriteOwner))
            continue;
        QFile::remove(file.absoluteFilePath());
    }
}

QStringList load_pins()
{
    if (PINS_FILE.isEmpty() || !QFileInfo::exists(PINS_FILE))
        return {};
    // A file that exists but cannot be opened or read is most often held by a backup or sync
    // tool for a moment; nothing else runs yet, so start-up waits a little for it.
    std::optional<QByteArray> bytes = read_whole(PINS_FILE);
    for (const QDeadlineTimer deadline(PINS_READ_RETRY_MS); !bytes && !deadline.hasExpired();) {
        QThread::msleep(PINS_READ_RETRY_INTERVAL_MS);
        if (!QFileInfo::exists(PINS_FILE))
            return {};
        bytes = read_whole(PINS_FILE);
    }
    // Its content is unknown, so it is neither moved nor replaced: the pins of this run live in memory.
    if (!bytes) {
        save_blocked = true;
        return {};
    }
    if (std::optional<QStringList> pins = parse_pins(*bytes))
        return *pins;
    if (!set_aside(PINS_FILE))
        save_blocked = true;
    return {};
}

void save_pins(const QStringList &pins)
{
    if (PINS_FILE.isEmpty() || save_blocked)
        return;
    const QByteArray bytes = encode_pins(pins);
    // Respect a pins file the user made read-only.
    const QFileInfo info(PINS_FILE);
    if (info.exists() && !(info.permissions() & QFileDevice::WriteOwner))
        return;
    // Opened as new only: a file already of that name (an earlier process's with the same id)
    // is left alone and the next name tried.
    QFile file;
    for (int tries = 0; tries < 10 && !file.isOpen(); ++tries) {
        file.setFileName(temporary_name());
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && !QFileInfo::exists(file.fileName()))
            return;
    }
    if (!file.isOpen())
        return;
    bool done = file.write(bytes) == bytes.size() && file.flush() && win32::flush_file_to_disk(int(file.handle()));
    file.close();
    done = done && file.error() == QFileDevice::NoError && win32::replace_file(file.fileName(), PINS_FILE);
    if (!done)
        QFile::remove(file.fileName());
}
