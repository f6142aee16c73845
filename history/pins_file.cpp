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

// What this run knows of the file's content.
enum class Known {
    nothing,   // no load yet: a save writes the list it is given
    unopened,  // the load found a file it could not open or read: its pins are unknown
    unusable,  // the load found a file that does not read, and could not set it aside
    read,      // it is as `synced` says: as this run last read or wrote it
};

struct State {
    QString pins_file;  // the PINS_FILE this state is of
    Known known = Known::nothing;
    win32::FileStamp synced;
    // A changed file that a look found unreadable: left for the next save to set aside
    // rather than read again at every look.
    win32::FileStamp unreadable_seen;
    // The file a link named pins.json led to when this run set that file aside: the link
    // leads nowhere until the next save writes it again.
    QString target_set_aside;
};

State &state_of_any_file()
{
    static State s;
    return s;
}

void forget_the_file()
{
    state_of_any_file() = State();
    state_of_any_file().pins_file = PINS_FILE;
}

// A test may point PINS_FILE elsewhere without init_pins_file: nothing is known of that file.
State &state()
{
    if (state_of_any_file().pins_file != PINS_FILE)
        forget_the_file();
    return state_of_any_file();
}

// Counts the saves of this process, for the temporary files' names.
int saves_begun = 0;

// The temporary file of a save: "pins.json.clipvane-<process id>-<n>.tmp" beside the file it
// replaces. Two Windows sessions of one user share the folder, hence the process id; no person
// and no other program names a file so, and only such a name is ever removed by the clean-up.
QString temporary_name(const QString &target)
{
    return target + QStringLiteral(".clipvane-%1-%2.tmp").arg(QCoreApplication::applicationPid()).arg(++saves_begun);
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

using Is = win32::FileStamp::Is;

// Whether two looks found the same file unchanged. A look that could not be made matches none.
bool same(const win32::FileStamp &a, const win32::FileStamp &b)
{
    return a.is != Is::unknown && a == b;
}

bool same_path(const QString &a, const QString &b)
{
    return QDir::cleanPath(a).compare(QDir::cleanPath(b), Qt::CaseInsensitive) == 0;
}

// What a save replaces: pins.json itself, or the file a link of that name finally leads to
// (a user who keeps the pins in a synced folder links them), so that the link stays. Empty when
// there is nothing to write to: a link that leads nowhere (a synced drive not there yet).
QString pins_target()
{
    State &s = state();
    const QString final_path = win32::final_path_name(PINS_FILE);
    if (!final_path.isEmpty()) {
        s.target_set_aside.clear();
        return final_path;
    }
    // Under Wine a Unix link that leads nowhere looks like no file at all: only this run's own
    // set-aside is known to have left one so.
    if (!s.target_set_aside.isEmpty())
        return s.target_set_aside;
    if (win32::file_attributes(PINS_FILE) == win32::INVALID_FILE_ATTRIBUTES)
        return PINS_FILE;  // nothing there at all: a new file
    return QString();
}

// Sets aside the target of a save, noting a link it leaves leading nowhere.
bool set_target_aside(const QString &target)
{
    if (!set_aside(target))
        return false;
    if (!same_path(target, PINS_FILE))
        state().target_set_aside = target;
    return true;
}

PinsFault fault_of(unsigned long error)
{
    switch (error) {
    case win32::ERROR_SHARING_VIOLATION:
    case win32::ERROR_LOCK_VIOLATION:
        return PinsFault::in_use;
    case win32::ERROR_ACCESS_DENIED:
    case win32::ERROR_WRITE_PROTECT:
        return PinsFault::access_denied;
    case win32::ERROR_DISK_FULL:
    case win32::ERROR_HANDLE_DISK_FULL:
        return PinsFault::disk_full;
    default:
        return PinsFault::other;
    }
}

// Why an existing file could not be read: asked again, to learn the reason.
PinsFault reading_fault(const QString &path)
{
    const unsigned long error = win32::open_file_error(path, false);
    return error ? fault_of(error) : PinsFault::other;
}

// Why an existing file could not be replaced or renamed. Windows (and Wine) refuse to
// replace a file another program has open with "access denied", whatever its sharing, so
// that answer is asked again: only a file that cannot even be opened for deletion is denied.
PinsFault replacing_fault(const QString &path, unsigned long error)
{
    if (error != win32::ERROR_ACCESS_DENIED)
        return fault_of(error);
    const unsigned long deleting = win32::open_file_error(path, true);
    return deleting == win32::ERROR_ACCESS_DENIED ? PinsFault::access_denied : PinsFault::in_use;
}

// Why a new file of `size` bytes could not be made or written in folder.
PinsFault writing_fault(const QString &folder, qsizetype size, bool opened)
{
    if (!QFileInfo(folder).isDir())
        return PinsFault::other;
    unsigned long long free_bytes = 0;
    if (win32::disk_free_bytes(folder, &free_bytes) && free_bytes < static_cast<unsigned long long>(size))
        return PinsFault::disk_full;
    return opened ? PinsFault::other : PinsFault::access_denied;
}

// Writes bytes to a new temporary file beside target and flushes it to the disk; its path,
// or empty with the fault set.
QString write_temporary(const QString &target, const QByteArray &bytes, PinsFault *fault)
{
    const QString folder = QFileInfo(target).absolutePath();
    // Opened as new only: a file already of that name (an earlier process's with the same id)
    // is left alone and the next name tried.
    QFile file;
    for (int tries = 0; tries < 10 && !file.isOpen(); ++tries) {
        file.setFileName(temporary_name(target));
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && !QFileInfo::exists(file.fileName()))
            break;
    }
    if (!file.isOpen()) {
        *fault = writing_fault(folder, bytes.size(), false);
        return QString();
    }
    bool done = file.write(bytes) == bytes.size() && file.flush() && win32::flush_file_to_disk(int(file.handle()));
    file.close();
    done = done && file.error() == QFileDevice::NoError;
    if (!done) {
        QFile::remove(file.fileName());
        *fault = writing_fault(folder, bytes.size(), true);
        return QString();
    }
    return file.fileName();
}

// The file's pins as they are now, when it changed since this run last read or wrote it: in
// *pins with the changes applied, and true. The file as it is now is what this run then knows.
// A file that no longer reads is set aside. False with the fault set when it cannot be read.
bool take_changes_made_elsewhere(const QString &target, win32::FileStamp *now, const QList<PinChange> &changes,
                                 QStringList *pins, bool *merged, PinsFault *fault)
{
    State &s = state();
    *now = win32::file_stamp(target);
    if (s.known == Known::nothing || (s.known == Known::read && same(*now, s.synced)))
        return true;
    if (now->is == Is::absent) {
        // Gone (a person removed it, or it never opened and went): the run's pins are written again.
        s.known = Known::read;
        s.synced = *now;
        return true;
    }
    const std::optional<QByteArray> bytes = read_whole(target);
    if (!bytes) {
        *fault = reading_fault(target);
        return false;
    }
    if (std::optional<QStringList> theirs = parse_pins(*bytes)) {
        *pins = apply_pin_changes(*theirs, changes);
        *merged = true;
    } else {
        if (!set_target_aside(target)) {
            const unsigned long error = win32::open_file_error(target, true);
            *fault = error ? fault_of(error) : PinsFault::other;
            return false;
        }
        *now = win32::file_stamp(target);
    }
    s.known = Known::read;
    s.synced = *now;
    return true;
}

void append_escaped(QString &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    const QChar *d = text.constData();
    const qsizetype n = text.size();
    // Runs of characters that need no escape go in whole: a save of thousands of pins
    // is made at every toggle, and character by character it cost three times as much.
    qsizetype run = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = d[i].unicode();
        if (u >= 0x20 && u != u'"' && u != u'\\' && !QChar::isSurrogate(u))
            continue;
        if (QChar::isHighSurrogate(u) && i + 1 < n && d[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        out.append(d + run, i - run);
        run = i + 1;
        switch (u) {
        case u'"': out += QLatin1String("\\\""); break;
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'\b': out += QLatin1String("\\b"); break;
        case u'\f': out += QLatin1String("\\f"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        default:
            // An unpaired surrogate has no UTF-8 form: the escape keeps the pin whole.
            out += QLatin1String("\\u");
            for (int shift = 12; shift >= 0; shift -= 4)
                out += QLatin1Char(hex[(u >> shift) & 0xF]);
        }
    }
    out.append(d + run, n - run);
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
    forget_the_file();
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

QStringList apply_pin_changes(QStringList pins, const QList<PinChange> &changes)
{
    for (const PinChange &change : changes) {
        if (!change.pinned)
            pins.removeAll(change.text);
        else if (!pins.contains(change.text))
            pins.append(change.text);
    }
    return pins;
}

namespace {

// The program's own stale temporary files beside path, named after it.
void remove_stray_save_files_beside(const QString &path)
{
    const QFileInfo pins(path);
    const QString folder = pins.absolutePath();
    const QString folder_final = win32::final_path_name(folder);
    const QRegularExpression temporary = temporary_pattern(pins.fileName());
    const QDateTime stale = QDateTime::currentDateTime().addSecs(-STRAY_SAVE_FILE_AGE_SECONDS);
    const QFileInfoList candidates = QDir(folder).entryInfoList(
        {pins.fileName() + QStringLiteral(".clipvane-*.tmp")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &file : candidates) {
        if (!temporary.match(file.fileName()).hasMatch())
            continue;
        // A link, even one named like ours, is never followed: deleting it could remove the
        // file it leads to (Wine deletes a Unix link's target). Under Wine such a link shows as a
        // plain file and is told only by where it leads; any other reparse point is left too.
        const QString candidate = file.absoluteFilePath();
        const unsigned long attributes = win32::file_attributes(candidate);
        if (attributes == win32::INVALID_FILE_ATTRIBUTES || (attributes & win32::FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        const QString final_path = win32::final_path_name(candidate);
        if (final_path.isEmpty()
            || !same_path(final_path, QDir(folder_final.isEmpty() ? folder : folder_final).filePath(file.fileName())))
            continue;
        // A young one may be another session's save in progress (its open file also refuses
        // deletion on Windows); a read-only one was kept on purpose.
        if (!(file.lastModified() < stale) || !(file.permissions() & QFileDevice::WriteOwner))
            continue;
        QFile::remove(candidate);
    }
}

}  // namespace

void remove_stray_save_files()
{
    if (PINS_FILE.isEmpty())
        return;
    remove_stray_save_files_beside(PINS_FILE);
    // A save through a link writes beside the file the link leads to.
    const QString target = win32::final_path_name(PINS_FILE);
    const QString folder = QFileInfo(PINS_FILE).absolutePath();
    const QString folder_final = win32::final_path_name(folder);
    const QString here = QDir(folder_final.isEmpty() ? folder : folder_final).filePath(QFileInfo(PINS_FILE).fileName());
    if (!target.isEmpty() && !same_path(target, here))
        remove_stray_save_files_beside(target);
}

bool pins_file_unopened() { return state().known == Known::unopened; }

QStringList load_pins()
{
    if (PINS_FILE.isEmpty())
        return {};
    State &s = state();
    s.known = Known::read;
    // Each look comes before its read: a file replaced in between is seen again at the next look.
    s.synced = win32::file_stamp(PINS_FILE);
    if (s.synced.is == Is::absent)
        return {};
    // A file that exists but cannot be opened or read is most often held by a backup or sync
    // tool for a moment; nothing else runs yet, so start-up waits a little for it.
    std::optional<QByteArray> bytes = read_whole(PINS_FILE);
    for (const QDeadlineTimer deadline(PINS_READ_RETRY_MS); !bytes && !deadline.hasExpired();) {
        QThread::msleep(PINS_READ_RETRY_INTERVAL_MS);
        s.synced = win32::file_stamp(PINS_FILE);
        if (s.synced.is == Is::absent)
            return {};
        bytes = read_whole(PINS_FILE);
    }
    // Its content is unknown, so it is neither moved nor replaced until it has been read: the
    // controller looks again later.
    if (!bytes) {
        s.known = Known::unopened;
        return {};
    }
    if (std::optional<QStringList> pins = parse_pins(*bytes))
        return *pins;
    const QString target = pins_target();
    if (target.isEmpty() || !set_target_aside(target))
        s.known = Known::unusable;
    else
        s.synced = win32::file_stamp(PINS_FILE);
    return {};
}

std::optional<QStringList> reread_pins()
{
    if (PINS_FILE.isEmpty())
        return std::nullopt;
    State &s = state();
    if (s.known == Known::nothing)
        return std::nullopt;
    const win32::FileStamp now = win32::file_stamp(PINS_FILE);
    if ((s.known == Known::read && same(now, s.synced)) || same(now, s.unreadable_seen))
        return std::nullopt;
    if (now.is == Is::absent) {
        const bool was_unopened = s.known == Known::unopened;
        s.known = Known::read;
        s.synced = now;
        // What could not be opened is gone: there is nothing to load. A file that was read and is
        // gone leaves the run's pins, which the next save writes again.
        return was_unopened ? std::optional<QStringList>(QStringList()) : std::nullopt;
    }
    const std::optional<QByteArray> bytes = read_whole(PINS_FILE);
    if (!bytes)
        return std::nullopt;
    std::optional<QStringList> pins = parse_pins(*bytes);
    if (!pins) {
        s.unreadable_seen = now;
        if (s.known == Known::unopened)
            s.known = Known::unusable;
        return std::nullopt;
    }
    s.known = Known::read;
    s.synced = now;
    return pins;
}

SavedPins save_pins(const QStringList &pins, const QList<PinChange> &changes)
{
    SavedPins result;
    if (PINS_FILE.isEmpty())
        return result;
    State &s = state();
    QStringList written = pins;
    bool merged = false;
    // The file is looked at again just before it is replaced: a change made while this save
    // wrote its temporary file is taken in by one more round.
    constexpr int ROUNDS = 3;
    for (int round = 0; round < ROUNDS; ++round) {
        const QString target = pins_target();
        if (target.isEmpty()) {
            result.fault = PinsFault::other;
            break;
        }
        win32::FileStamp before;
        if (!take_changes_made_elsewhere(target, &before, changes, &written, &merged, &result.fault))
            break;
        // Respect a pins file the user made read-only.
        const QFileInfo info(target);
        if (info.exists() && !(info.permissions() & QFileDevice::WriteOwner)) {
            result.fault = PinsFault::access_denied;
            break;
        }
        const QString temporary = write_temporary(target, encode_pins(written), &result.fault);
        if (temporary.isEmpty())
            break;
        // A rename keeps a file's size, time and identity: this is the file as this run wrote it.
        const win32::FileStamp ours = win32::file_stamp(temporary);
        if (s.known != Known::nothing && !same(win32::file_stamp(target), before)) {
            QFile::remove(temporary);
            result.fault = PinsFault::in_use;  // changed at every round: another program keeps writing it
            continue;
        }
        unsigned long error = 0;
        if (!win32::replace_file(temporary, target, &error)) {
            QFile::remove(temporary);
            result.fault = replacing_fault(target, error);
            break;
        }
        s.known = Known::read;
        s.synced = ours;
        result.fault = PinsFault::none;
        break;
    }
    if (merged)
        result.merged = written;
    return result;
}
