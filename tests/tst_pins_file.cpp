#include "history/pins_file.h"
#include "popup/clipboard_popup.h"
#include "test_support.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#ifndef Q_OS_WIN
#include <cstdio>
#include <fcntl.h>
#include <utime.h>
#endif

#include <algorithm>
#include <initializer_list>
#include <optional>

namespace {

QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(CLIPVANE_TEST_DATA "/pins/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

QByteArray read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The pins behind the writer fixtures.
const QStringList TWO_PINS{QStringLiteral("abc"), QStringLiteral("two\nlines")};
const QStringList ESCAPE_PINS{
    QStringLiteral("say \"hi\" \\ C:\\temp"),
    QStringLiteral("\b\f\n\r\t"),
    QString(QChar(0)) + QStringLiteral("\u0001\u000b\u001b\u001f"),
    QStringLiteral("a/b </script>"),
    QStringLiteral("\u007f \u0085 \u2028 \u2029"),
    QStringLiteral("日本語のテキスト"),
    QStringLiteral("\U0001F600 \U00020BB7"),
};
const QStringList MESSY_CLEANED{QStringLiteral("first"),  QStringLiteral("  padded  "),
                                QStringLiteral("\u200b"), QStringLiteral("\ufeff"),
                                QStringLiteral("First"),  QStringLiteral("last")};
const QStringList UNREADABLE_FIXTURES{
    QStringLiteral("bom.json"),           QStringLiteral("truncated.json"),
    QStringLiteral("trailing-garbage.json"), QStringLiteral("nul-padded.json"),
    QStringLiteral("invalid-utf8.json"),  QStringLiteral("surrogate-bytes.json"),
    QStringLiteral("top-object.json"),    QStringLiteral("top-string.json"),
    QStringLiteral("not-json.json"),
};

// Sets environment variables for one test and puts the old values back.
class EnvGuard
{
public:
    EnvGuard(std::initializer_list<const char *> names)
    {
        for (const char *name : names)
            saved.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
    }
    ~EnvGuard()
    {
        for (const Saved &s : saved) {
            if (s.was_set)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }
    static void set(const char *name, const std::optional<QString> &value)
    {
        if (value)
            qputenv(name, value->toLocal8Bit());
        else
            qunsetenv(name);
    }

private:
    struct Saved {
        const char *name;
        bool was_set;
        QByteArray value;
    };
    QList<Saved> saved;
};

// A data directory of the test's own. Going through init_pins_file also lifts
// a save block that an earlier test may have left.
struct PinsHome {
    QTemporaryDir tmp;
    QString dir;
    PinsHome()
    {
        EnvGuard env{"APPDATA"};
        qputenv("APPDATA", QDir::toNativeSeparators(tmp.path()).toLocal8Bit());
        init_pins_file();
        dir = QFileInfo(PINS_FILE).absolutePath();
    }
    ~PinsHome() { PINS_FILE.clear(); }
    bool put(const QByteArray &bytes) const { return write_file(PINS_FILE, bytes); }
    QByteArray bytes() const { return read_file(PINS_FILE); }
    QStringList entries() const
    {
        return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                   QDir::Name);
    }
};

// What a comparison shows for bytes that give nothing.
const QStringList UNREADABLE{QStringLiteral("<unreadable>")};

QStringList parsed(const QByteArray &bytes)
{
    return parse_pins(bytes).value_or(UNREADABLE);
}

const QRegularExpression ASIDE_NAME(QStringLiteral("^pins\\.json\\.unreadable-\\d{8}-\\d{6}(-\\d+)?$"));

QStringList set_aside_files(const PinsHome &home)
{
    return home.entries().filter(ASIDE_NAME);
}

// Compares line by line first, so a mismatch names the pin that differs.
void compare_bytes(const QByteArray &actual, const QByteArray &expected)
{
    const QList<QByteArray> a = actual.split('\n'), e = expected.split('\n');
    for (qsizetype i = 0; i < qMin(a.size(), e.size()); ++i)
        QCOMPARE(a[i], e[i]);
    QCOMPARE(actual, expected);
}

QStringList large_pins()
{
    QStringList pins;
    pins.reserve(10000);
    const QString filler = QStringLiteral("Lorem \"ipsum\" dolor\tsit\r\namet, 日本語 \\ 😀 \u001f");
    for (int i = 0; i < 10000; ++i) {
        QString pin = QString::number(i) + QLatin1Char(' ');
        while (pin.size() < 1024)
            pin += filler;
        pin.truncate(1024);
        if (pin.back().isHighSurrogate())
            pin.back() = QLatin1Char('.');
        pins << pin;
    }
    return pins;
}

// "+text" pins the text, "-text" unpins it.
QList<PinChange> changes_of(const QStringList &steps)
{
    QList<PinChange> changes;
    for (const QString &step : steps)
        changes.append({step.mid(1), step.startsWith(QLatin1Char('+'))});
    return changes;
}

// The pins as another program writes them: on one line, with spaces.
QByteArray compact(const QStringList &pins)
{
    return pins.isEmpty() ? QByteArray("[]") : "[\"" + pins.join(QStringLiteral("\", \"")).toUtf8() + "\"]";
}

bool set_time(const QString &path, const QDateTime &when)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(when, QFileDevice::FileModificationTime);
}

// Another program puts a new file of these bytes in place of pins.json in one step, as a
// backup restore or a sync tool does; with a time, the new file is given it.
bool replace_pins_file(const QByteArray &bytes, const std::optional<QDateTime> &when = std::nullopt)
{
    const QString other = PINS_FILE + QStringLiteral(".other");
    if (!write_file(other, bytes) || (when && !set_time(other, *when)))
        return false;
#ifdef Q_OS_WIN
    return win32::replace_file(other, PINS_FILE);
#else
    return std::rename(QFile::encodeName(other).constData(), QFile::encodeName(PINS_FILE).constData()) == 0;
#endif
}

}  // namespace

enum class Elsewhere { untouched, replaced, same_size_and_time, in_place, removed, unreadable };
Q_DECLARE_METATYPE(Elsewhere)
Q_DECLARE_METATYPE(PinsFault)

class TestPinsFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { support::reset_platform(); }
    void cleanup() { PINS_FILE.clear(); }

    // The format on its own.
    void writer_fixtures_data();
    void writer_fixtures();
    void writer_covers_every_character();
    void writer_escapes_unpaired_surrogates_data();
    void writer_escapes_unpaired_surrogates();
    void reader_data();
    void reader();

    // Through the file.
    void data_dir_data();
    void data_dir();
    void no_file_no_pins();
    void unreadable_file_is_set_aside_data();
    void unreadable_file_is_set_aside();
    void set_aside_never_overwrites();
    void set_aside_failure_blocks_saving();
    void file_that_cannot_be_opened_data();
    void file_that_cannot_be_opened();
    void cleaned_file_is_kept_then_rewritten();
    void round_trip_replaces_whole_file();
    void failed_save_changes_nothing_data();
    void failed_save_changes_nothing();
    void unpaired_surrogate_saved_with_the_others();
    void ten_thousand_pins_of_1kb();
    void stray_save_files_data();
    void stray_save_files();
    void save_file_names_are_the_strays_cleaned();

    // Changes made elsewhere while the program runs, and links.
    void changed_elsewhere_data();
    void changed_elsewhere();
    void changed_during_the_save_data();
    void changed_during_the_save();
    void look_at_the_file();
    void saves_through_a_link();

    // With the controller.
    void controller_loads_pins();
    void toggle_pin_writes_after_every_change();
    void popup_opening_shows_changes_made_elsewhere();
    void failed_save_is_tried_again();
    void file_held_at_start_up_is_read_later_data();
    void file_held_at_start_up_is_read_later();
};

void TestPinsFile::writer_fixtures_data()
{
    QTest::addColumn<QStringList>("pins");
    QTest::addColumn<QString>("file");
    QTest::newRow("no pins") << QStringList() << QStringLiteral("empty.json");
    QTest::newRow("abc and two lines") << TWO_PINS << QStringLiteral("abc-two-lines.json");
    QTest::newRow("escapes") << ESCAPE_PINS << QStringLiteral("escapes.json");
    QTest::newRow("cleaned messy list") << MESSY_CLEANED << QStringLiteral("messy-cleaned.json");
    QTest::newRow("lone surrogate") << QStringList{QStringLiteral("abc"), QString(QChar(0xDC00))}
                                    << QStringLiteral("lone-surrogate.json");
}

void TestPinsFile::writer_fixtures()
{
    QFETCH(QStringList, pins);
    QFETCH(QString, file);
    const QByteArray expected = fixture(file);
    compare_bytes(encode_pins(pins), expected);
    QCOMPARE(parsed(expected), pins);
}

void TestPinsFile::writer_covers_every_character()
{
    QString pin;
    for (char32_t c = 0; c <= 0xFFFF; ++c)
        if (!QChar::isSurrogate(c))
            pin += QChar(char16_t(c));
    pin += QStringLiteral("\U00010000\U0001F600\U0010FFFF");
    const QStringList pins{pin, QStringLiteral("x\r\n")};
    const QByteArray written = encode_pins(pins);
    QVERIFY(written.startsWith("[\r\n  \""));
    QVERIFY(written.endsWith("\",\r\n  \"x\\r\\n\"\r\n]"));
    // CR LF only between the lines: no raw control byte inside the strings.
    const QByteArray body = written.mid(5, written.size() - 8);
    QCOMPARE(body.count('\r'), 1);
    QCOMPARE(body.count('\n'), 1);
    QVERIFY(body.contains("\",\r\n  \""));
    const auto raw_control = std::find_if(body.begin(), body.end(), [](char b) {
        return uchar(b) < 0x20 && b != '\r' && b != '\n';
    });
    QCOMPARE(raw_control - body.begin(), body.size());
    QVERIFY(written.contains("\xF0\x9F\x98\x80"));
    QCOMPARE(parsed(written), pins);
}

void TestPinsFile::writer_escapes_unpaired_surrogates_data()
{
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QByteArray>("written");  // between the quotes
    const QChar high(0xD83D), low(0xDE00);
    QTest::newRow("high at the end") << (QStringLiteral("a") + high) << QByteArray(R"(a\ud83d)");
    QTest::newRow("high before a letter") << (QString(high) + QStringLiteral("a")) << QByteArray(R"(\ud83da)");
    QTest::newRow("low alone") << (QStringLiteral("a") + low + QStringLiteral("b")) << QByteArray(R"(a\ude00b)");
    QTest::newRow("pair reversed") << (QString(low) + high) << QByteArray(R"(\ude00\ud83d)");
    QTest::newRow("two highs then low") << (QString(high) + high + low)
                                        << QByteArray("\\ud83d\xF0\x9F\x98\x80");
    QTest::newRow("high before an escaped control character")
        << (QString(high) + QChar(1)) << QByteArray(R"(\ud83d\u0001)");
    QTest::newRow("the first and last units of each half")
        << (QString(QChar(0xD800)) + u' ' + QChar(0xDBFF) + u' ' + QChar(0xDC00) + u' ' + QChar(0xDFFF))
        << QByteArray(R"(\ud800 \udbff \udc00 \udfff)");
}

// Such a pin is kept whole and never keeps another from the file.
void TestPinsFile::writer_escapes_unpaired_surrogates()
{
    QFETCH(QString, pin);
    QFETCH(QByteArray, written);
    const QStringList pins{QStringLiteral("before"), pin, QStringLiteral("after")};
    const QByteArray bytes = encode_pins(pins);
    compare_bytes(bytes, "[\r\n  \"before\",\r\n  \"" + written + "\",\r\n  \"after\"\r\n]");
    QCOMPARE(parsed(bytes), pins);
}

void TestPinsFile::reader_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QStringList>("pins");
    const QStringList none;

    // Readable: the distinct non-blank strings, in order.
    QTest::newRow("messy fixture") << fixture(QStringLiteral("messy.json")) << true << MESSY_CLEANED;
    QTest::newRow("empty array") << QByteArray("[]") << true << none;
    QTest::newRow("no strings") << QByteArray("[1, null, true, {}, [], NaN]") << true << none;
    QTest::newRow("white space around the array")
        << QByteArray(" \t\r\n[\r\n\"a\"\r\n]\r\n ") << true << QStringList{"a"};
    QTest::newRow("bare NaN and infinities")
        << QByteArray("[NaN, \"a\", Infinity, -Infinity, \"b\"]") << true << QStringList{"a", "b"};
    QTest::newRow("big numbers") << QByteArray("[123456789012345678901234567890, -1e308, 1e-400, \"a\"]")
                                 << true << QStringList{"a"};
    // Valid JSON numbers, however far beyond a double's range, are elements like any other.
    QTest::newRow("numbers beyond a double")
        << QByteArray("[1e309, \"a\", -1e400, 0e309, 1E+999999999999, -0.5e-99999999999, "
                      "[2e400], {\"k\": 3e999}, 10e308, \"b\"]")
        << true << QStringList{"a", "b"};
    QTest::newRow("number beyond a double before the end")
        << QByteArray("[\"a\",1e309]") << true << QStringList{"a"};
    QTest::newRow("strings inside objects and arrays are not pins")
        << QByteArray(R"([{"a": "b"}, ["c", ["d"]], {"e": ["f"]}, "g"])") << true << QStringList{"g"};
    QTest::newRow("duplicates keep the first place")
        << QByteArray(R"(["b", "a", "b", "c", "a"])") << true << QStringList{"b", "a", "c"};
    QTest::newRow("same means same code points")
        << QByteArray("[\"a\", \"A\", \"a \", \" a\", \"\\u00e9\", \"e\\u0301\", \"\xC3\xA9\"]") << true
        << QStringList{"a", "A", "a ", " a", "\u00e9", "e\u0301"};
    QTest::newRow("white space around a kept string stays")
        << QByteArray(R"(["  x  ", "\tx\r\n", "\u3000x"])") << true
        << QStringList{"  x  ", "\tx\r\n", "\u3000x"};
    QTest::newRow("escapes") << QByteArray(R"(["\"\\\/\b\f\n\r\t\u0000\u001F", "\uD83D\uDE00"])") << true
                             << QStringList{QStringLiteral("\"\\/\b\f\n\r\t") + QChar(0) + QChar(0x1f),
                                            QStringLiteral("\U0001F600")};
    QTest::newRow("pins starting with U+FEFF")
        << QByteArray("[\"\\ufeffabc\", \"\xEF\xBB\xBF\", \"\xEF\xBB\xBF\xEF\xBB\xBF" "def\"]") << true
        << QStringList{QStringLiteral("\ufeffabc"), QStringLiteral("\ufeff"),
                       QStringLiteral("\ufeff\ufeffdef")};
    {
        // Every white-space character alone is blank, raw and escaped; these others are not.
        QByteArray bytes("[\"\", ");
        for (char16_t c : u"\t\n\v\f\r\u001c\u001d\u001e\u001f \u0085\u00a0\u1680\u2000\u2001\u2002\u2003"
                          u"\u2004\u2005\u2006\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000") {
            if (c == 0)
                break;
            bytes += "\"\\u" + QByteArray::number(c, 16).rightJustified(4, '0') + "\", ";
            if (c >= 0x20)
                bytes += '"' + QString(QChar(c)).toUtf8() + "\", ";
        }
        bytes += "\" \\t\\r\\n\\u3000\\u0085 \", \"\\u200b\", \"\\ufeff\", \"\\u0000\", \"\\u180e\", "
                 "\" \\u200b \", \"\xE2\x80\x8B\"]";
        QTest::newRow("blank by the white-space set only")
            << bytes << true
            << QStringList{QStringLiteral("\u200b"), QStringLiteral("\ufeff"), QString(QChar(0)),
                           QStringLiteral("\u180e"), QStringLiteral(" \u200b ")};
    }
    // An unpaired surrogate is written as a "\u" escape and read back as that unit.
    const QChar d83d(0xD83D), de00(0xDE00), d800(0xD800), dc00(0xDC00), fdd0(0xFDD0);
    QTest::newRow("lone high surrogate escape") << QByteArray(R"(["a", "\ud83d"])") << true
                                                << QStringList{"a", QString(d83d)};
    QTest::newRow("high surrogate escape before a letter")
        << QByteArray(R"(["a", "\ud83d\u0041"])") << true << QStringList{"a", QString(d83d) + u'A'};
    QTest::newRow("lone low surrogate escape") << QByteArray(R"(["a", "x\ude00"])") << true
                                               << QStringList{"a", QStringLiteral("x") + de00};
    QTest::newRow("lone surrogates around a pair")
        << QByteArray(R"(["\ud83d\ud83d\ude00\ude00", "\ude00\ud83d"])") << true
        << QStringList{QString(d83d) + d83d + de00 + de00, QString(de00) + d83d};
    QTest::newRow("surrogate escape in an object") << QByteArray(R"(["a", {"k": "\udc00"}])") << true
                                                   << QStringList{"a"};
    QTest::newRow("surrogate escape in a key") << QByteArray(R"(["a", {"\ud800": 1}, "\ud800"])") << true
                                               << QStringList{"a", QString(d800)};
    // JSON's hex digits have no case: the same escape, so the same pin.
    QTest::newRow("upper-case surrogate escape") << QByteArray(R"(["\uD800", "\ud800", "\uDc00"])") << true
                                                 << QStringList{QString(d800), QString(dc00)};
    // The stand-in the reader uses for a lone surrogate, held by the file itself.
    QTest::newRow("U+FDD0 beside lone surrogates")
        << QByteArray("[\"\\ufdd0\\ud800\\uFDD0\", \"\xEF\xB7\x90\\udc00\\ufdd0\", \"\xEF\xB7\x90\"]") << true
        << QStringList{QString(fdd0) + d800 + fdd0, QString(fdd0) + dc00 + fdd0, QString(fdd0)};
    // Text that looks like numbers or words is a pin like any other, also beside escapes that
    // end in a quotation mark or a backslash, where a pass over the bytes could lose the string's end.
    QTest::newRow("strings holding numbers and words")
        << QByteArray(R"(["1", "1e309", "-", "NaN", "Infinity", " 0 ", "e309", 2])") << true
        << QStringList{"1", "1e309", "-", "NaN", "Infinity", " 0 ", "e309"};
    QTest::newRow("escaped quotes and backslashes beside numbers")
        << QByteArray(R"(["\\", 1e309, "\"1e309\"", "\\\"", -1e400, "a\\\\", "\\\\\"1\"\\"])") << true
        << QStringList{"\\", "\"1e309\"", "\\\"", "a\\\\", "\\\\\"1\"\\"};
    QTest::newRow("deep nesting")
        << (QByteArray("[\"a\", ") + QByteArray(100000, '[') + QByteArray(100000, ']') + "]") << true
        << QStringList{"a"};

    // Unreadable: nothing at all, not even the strings before the fault.
    const auto unreadable = [&](const char *name, const QByteArray &bytes) {
        QTest::newRow(name) << bytes << false << none;
    };
    for (const QString &name : UNREADABLE_FIXTURES)
        unreadable(qPrintable(name), fixture(name));
    unreadable("empty file", QByteArray());
    unreadable("only white space", QByteArray(" \r\n"));
    unreadable("top level number", QByteArray("1"));
    unreadable("top level null", QByteArray("null"));
    unreadable("two arrays", QByteArray(R"(["a"] ["b"])"));
    unreadable("trailing comma", QByteArray(R"(["a",])"));
    unreadable("missing comma", QByteArray(R"(["a" "b"])"));
    unreadable("single quotes", QByteArray("['a']"));
    unreadable("comment", QByteArray("[\"a\" // pin\n]"));
    unreadable("raw tab in a string", QByteArray("[\"a\tb\"]"));
    unreadable("raw line feed in a string", QByteArray("[\"a\nb\"]"));
    unreadable("unknown escape", QByteArray(R"(["\x41"])"));
    unreadable("unclosed deep nesting", (QByteArray("[\"a\", ") + QByteArray(100000, '[')));
    unreadable("NUL after the array", QByteArray("[\"a\"]\0[", 7));
    unreadable("NUL inside a string", QByteArray("[\"a\0b\"]", 7));
    unreadable("byte order mark cut short", QByteArray("\xEF\xBB[\"a\"]"));
    unreadable("stray BOM byte", QByteArray("\xBF[\"a\"]"));
    unreadable("latin-1 byte", QByteArray("[\"a\", \"\xFF\"]"));
    unreadable("overlong slash", QByteArray("[\"a\", \"\xC0\xAF\"]"));
    unreadable("surrogate as UTF-8 bytes", QByteArray("[\"a\", \"\xED\xA0\xBD\xED\xB8\x80\"]"));
    unreadable("beyond U+10FFFF", QByteArray("[\"a\", \"\xF4\x90\x80\x80\"]"));
    unreadable("cut UTF-8 sequence", QByteArray("[\"a\", \"\xE6\x97\"]"));
    unreadable("lone surrogate as UTF-8 bytes", QByteArray("[\"a\", \"\xED\xA0\x80\"]"));
    unreadable("surrogate escape cut short", QByteArray(R"(["a", "\ud83"])"));
    unreadable("high surrogate escape before a bad escape", QByteArray(R"(["a", "\ud83d\ude0"])"));
    unreadable("high surrogate escape before an unknown escape", QByteArray(R"(["a", "\ud83d\x"])"));
    unreadable("surrogate escape outside a string", QByteArray(R"(["a", \ud800])"));
    unreadable("lowercase nan", QByteArray(R"(["a", nan])"));
    unreadable("Inf", QByteArray(R"(["a", Inf])"));
    unreadable("-NaN", QByteArray(R"(["a", -NaN])"));
    unreadable("NaN with a fraction", QByteArray(R"(["a", NaN.5])"));
    unreadable("Infinity with an exponent", QByteArray(R"(["a", Infinitye3])"));
    unreadable("+Infinity", QByteArray(R"(["a", +Infinity])"));
    unreadable("leading zero", QByteArray(R"(["a", 01])"));
    unreadable("hex number", QByteArray(R"(["a", 0x1])"));
    // Not numbers: still refused, also where the part that is one lies beyond a double.
    unreadable("minus minus", QByteArray(R"(["a", --1])"));
    unreadable("minus alone", QByteArray(R"(["a", -])"));
    unreadable("plus sign", QByteArray(R"(["a", +1])"));
    unreadable("point without digits after", QByteArray(R"(["a", 1.])"));
    unreadable("point first", QByteArray(R"(["a", .5])"));
    unreadable("exponent without digits", QByteArray(R"(["a", 1e])"));
    unreadable("exponent sign without digits", QByteArray(R"(["a", 1e+])"));
    unreadable("leading zero before a huge exponent", QByteArray(R"(["a", 01e309])"));
    unreadable("huge number then a letter", QByteArray(R"(["a", 1e309x])"));
    unreadable("huge number then a point", QByteArray(R"(["a", 1e309.5])"));
    unreadable("point twice", QByteArray(R"(["a", 1.5.5])"));
    unreadable("exponent twice", QByteArray(R"(["a", 1e5e5])"));
    unreadable("two numbers", QByteArray(R"(["a", 1 2])"));
    unreadable("top level number beyond a double", QByteArray("1e309"));
    unreadable("number as a key", QByteArray(R"(["a", {1: 2}])"));
    unreadable("number right after a string", QByteArray(R"(["a"1e309])"));
    unreadable("minus, a space, a digit", QByteArray(R"(["a", - 1])"));
    unreadable("number after the array", QByteArray(R"(["a", 1]0)"));
    unreadable("huge number after the array", QByteArray(R"(["a"]1e309)"));
    unreadable("exponent without a number", QByteArray(R"(["a", e309])"));
    unreadable("escaped quote hiding the string's end", QByteArray(R"(["a\", 1e309])"));
}

void TestPinsFile::reader()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, readable);
    QFETCH(QStringList, pins);
    QCOMPARE(parsed(bytes), readable ? pins : UNREADABLE);
}

void TestPinsFile::data_dir_data()
{
    using Env = std::optional<QString>;
    QTest::addColumn<Env>("appdata");
    QTest::addColumn<Env>("userprofile");
    QTest::addColumn<Env>("homedrive");
    QTest::addColumn<Env>("homepath");
    QTest::addColumn<QString>("expected");  // under the temporary folder
    // "@" stands for the temporary folder.
    const Env unset;
    const Env roaming(QStringLiteral("@/roaming")), profile(QStringLiteral("@/profile")),
        drive(QStringLiteral("@/drive")), path(QStringLiteral("/home"));
    QTest::newRow("APPDATA first") << roaming << profile << drive << path << QStringLiteral("roaming");
    QTest::newRow("empty APPDATA") << Env(QString()) << profile << drive << path << QStringLiteral("profile");
    QTest::newRow("no APPDATA") << unset << profile << drive << path << QStringLiteral("profile");
    QTest::newRow("no APPDATA, no USERPROFILE")
        << unset << unset << drive << path << QStringLiteral("drive/home");
    QTest::newRow("empty APPDATA, no USERPROFILE")
        << Env(QString()) << unset << drive << path << QStringLiteral("drive/home");
    QTest::newRow("missing parents are made")
        << Env(QStringLiteral("@/a/b c/d")) << unset << unset << unset << QStringLiteral("a/b c/d");
}

void TestPinsFile::data_dir()
{
    using Env = std::optional<QString>;
    QFETCH(Env, appdata);
    QFETCH(Env, userprofile);
    QFETCH(Env, homedrive);
    QFETCH(Env, homepath);
    QFETCH(QString, expected);
    QTemporaryDir tmp;
    const auto native = [&](const Env &v) -> Env {
        if (!v)
            return v;
        return QDir::toNativeSeparators(QString(*v).replace(QLatin1Char('@'), tmp.path()));
    };
    EnvGuard env{"APPDATA", "USERPROFILE", "HOMEDRIVE", "HOMEPATH"};
    EnvGuard::set("APPDATA", native(appdata));
    EnvGuard::set("USERPROFILE", native(userprofile));
    EnvGuard::set("HOMEDRIVE", native(homedrive));
    EnvGuard::set("HOMEPATH", native(homepath));

    const QString dir = QDir(tmp.path()).filePath(expected + QStringLiteral("/KOVA Clipvane"));
    QCOMPARE(get_data_dir(), dir);
    QVERIFY(QFileInfo(dir).isDir());
    QCOMPARE(get_data_dir(), dir);  // an existing folder is no error
    init_pins_file();
    QCOMPARE(PINS_FILE, dir + QStringLiteral("/pins.json"));
    QVERIFY(!QFileInfo::exists(PINS_FILE));
}

void TestPinsFile::no_file_no_pins()
{
    PinsHome home;
    QCOMPARE(load_pins(), QStringList());
    QCOMPARE(home.entries(), QStringList());
    save_pins({});
    QCOMPARE(home.bytes(), QByteArray("[]"));
}

void TestPinsFile::unreadable_file_is_set_aside_data()
{
    QTest::addColumn<QString>("file");
    for (const QString &name : UNREADABLE_FIXTURES)
        QTest::newRow(qPrintable(name)) << name;
}

void TestPinsFile::unreadable_file_is_set_aside()
{
    QFETCH(QString, file);
    PinsHome home;
    const QByteArray original = fixture(file);
    QVERIFY(home.put(original));
    QCOMPARE(load_pins(), QStringList());
    QVERIFY(!QFileInfo::exists(PINS_FILE));
    const QStringList aside = set_aside_files(home);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(home.entries(), aside);
    QCOMPARE(read_file(QDir(home.dir).filePath(aside[0])), original);

    save_pins(TWO_PINS);  // the next save starts a new file beside it
    QCOMPARE(home.bytes(), fixture(QStringLiteral("abc-two-lines.json")));
    QCOMPARE(read_file(QDir(home.dir).filePath(aside[0])), original);
}

void TestPinsFile::set_aside_never_overwrites()
{
    PinsHome home;
    QVERIFY(home.put("first"));
    QCOMPARE(load_pins(), QStringList());
    const QStringList first = set_aside_files(home);
    QCOMPARE(first.size(), 1);

    // Names already taken for every second the next load can fall in.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList decoys;
    for (int s = -1; s <= 10; ++s) {
        const QString name = QStringLiteral("pins.json.unreadable-")
                             + now.addSecs(s).toString(QStringLiteral("yyyyMMdd-HHmmss"));
        if (name != first[0] && write_file(QDir(home.dir).filePath(name), "decoy"))
            decoys << name;
    }
    QVERIFY(home.put("second"));
    QCOMPARE(load_pins(), QStringList());
    QVERIFY(!QFileInfo::exists(PINS_FILE));

    const QStringList all = set_aside_files(home);
    QCOMPARE(all.size(), decoys.size() + 2);
    QCOMPARE(read_file(QDir(home.dir).filePath(first[0])), QByteArray("first"));
    for (const QString &name : decoys)
        QCOMPARE(read_file(QDir(home.dir).filePath(name)), QByteArray("decoy"));
    QStringList second = all;
    second.removeOne(first[0]);
    for (const QString &name : decoys)
        second.removeOne(name);
    QCOMPARE(second.size(), 1);
    QVERIFY2(second[0].contains(QRegularExpression(QStringLiteral("-\\d{6}-\\d+$"))), qPrintable(second[0]));
    QCOMPARE(read_file(QDir(home.dir).filePath(second[0])), QByteArray("second"));
}

void TestPinsFile::set_aside_failure_blocks_saving()
{
    PinsHome home;
    // A name so long that no set-aside name fits beside it.
    PINS_FILE = QDir(home.dir).filePath(QString(240, QLatin1Char('p')));
    if (!home.put("not json"))
        QSKIP("this file system cannot hold the long name");
    QCOMPARE(load_pins(), QStringList());
    QCOMPARE(home.bytes(), QByteArray("not json"));
    save_pins(TWO_PINS);
    QCOMPARE(home.bytes(), QByteArray("not json"));
    QCOMPARE(home.entries().size(), 1);

    PinsHome fresh;  // the block lasts for the run only
    save_pins(TWO_PINS);
    QCOMPARE(fresh.bytes(), fixture(QStringLiteral("abc-two-lines.json")));
}

void TestPinsFile::file_that_cannot_be_opened_data()
{
    QTest::addColumn<bool>("released");
    // A folder of that name stands for a file held open with no sharing: it exists and cannot be
    // opened. The whole-program test under Wine holds a real one.
    QTest::newRow("held for the whole wait") << false;
#ifndef Q_OS_WIN
    QTest::newRow("let go during the wait") << true;
#endif
}

// Retried for a while, never moved aside, and while it was unknown never replaced by a save.
void TestPinsFile::file_that_cannot_be_opened()
{
    QFETCH(bool, released);
    PinsHome home;
    QVERIFY(QDir().mkdir(PINS_FILE));
    const QString ready = QDir(home.dir).filePath(QStringLiteral("ready"));
    QVERIFY(write_file(ready, fixture(QStringLiteral("abc-two-lines.json"))));
    QThread *letting_go = nullptr;
#ifndef Q_OS_WIN
    // The folder and the file trade places in one step: pins.json never stops existing.
    const auto swap = [ready] {
        return renameat2(AT_FDCWD, QFile::encodeName(ready).constData(), AT_FDCWD,
                         QFile::encodeName(PINS_FILE).constData(), RENAME_EXCHANGE) == 0;
    };
    bool swapped = false;
    if (released) {
        letting_go = QThread::create([&] {
            QThread::msleep(PINS_READ_RETRY_MS / 4);
            swapped = swap();
        });
        letting_go->start();
    }
#endif
    QElapsedTimer waited;
    waited.start();
    const QStringList pins = load_pins();
    const qint64 ms = waited.elapsed();
    if (letting_go) {
        QVERIFY(letting_go->wait(10000));
        delete letting_go;
    }
    QVERIFY2(home.entries().filter(ASIDE_NAME).isEmpty(), qPrintable(home.entries().join(u' ')));
    if (released) {
#ifndef Q_OS_WIN
        QVERIFY(swapped);
        QCOMPARE(pins, TWO_PINS);
        QVERIFY2(ms >= PINS_READ_RETRY_MS / 4 && ms < 30000, qPrintable(QString::number(ms)));
        save_pins({QStringLiteral("after")});  // a file read whole is saved over as usual
        QCOMPARE(home.bytes(), QByteArray("[\r\n  \"after\"\r\n]"));
#endif
        return;
    }
    QCOMPARE(pins, QStringList());
    QVERIFY(pins_file_unopened());
    // Wide bounds: about two seconds of tries, yet neither one try nor an endless wait.
    QVERIFY2(ms >= PINS_READ_RETRY_MS * 3 / 4 && ms < 30000, qPrintable(QString::number(ms)));
    QVERIFY(QFileInfo(PINS_FILE).isDir());
    // While it is held, a save writes nothing over what it does not know, and says why (a
    // folder is denied; a file held open by a program is in use, as the test under Wine shows).
    const QStringList ours{QStringLiteral("pinned during the hold")};
    const QList<PinChange> during = changes_of({QStringLiteral("+pinned during the hold")});
    QCOMPARE(save_pins(ours, during).fault, PinsFault::access_denied);
    QVERIFY(QFileInfo(PINS_FILE).isDir());
    QCOMPARE(reread_pins(), std::optional<QStringList>());
    // Once the holder lets go, its pins are read and the run's change is added to them.
    QVERIFY(QDir().rmdir(PINS_FILE));
    QVERIFY(QFile::rename(ready, PINS_FILE));
    const SavedPins saved = save_pins(ours, during);
    QCOMPARE(saved.fault, PinsFault::none);
    QCOMPARE(saved.merged, std::optional(TWO_PINS + ours));
    QCOMPARE(home.bytes(), encode_pins(TWO_PINS + ours));
    QVERIFY(!pins_file_unopened());
    QCOMPARE(home.entries(), QStringList{"pins.json"});

    PinsHome next;  // for the run only
    save_pins(TWO_PINS);
    QCOMPARE(next.bytes(), fixture(QStringLiteral("abc-two-lines.json")));
}

void TestPinsFile::cleaned_file_is_kept_then_rewritten()
{
    PinsHome home;
    const QByteArray messy = fixture(QStringLiteral("messy.json"));
    QVERIFY(home.put(messy));
    const QStringList pins = load_pins();
    QCOMPARE(pins, MESSY_CLEANED);
    QCOMPARE(home.entries(), QStringList{"pins.json"});
    QCOMPARE(home.bytes(), messy);  // loading never writes
    save_pins(pins);
    QCOMPARE(home.bytes(), fixture(QStringLiteral("messy-cleaned.json")));
}

void TestPinsFile::round_trip_replaces_whole_file()
{
    PinsHome home;
    const QStringList tricky{
        QStringLiteral("line one\r\nline two\nthree\rfour"),
        QStringLiteral("\ttabbed\t"),
        QStringLiteral("\"quoted\" and \\slashed\\ /"),
        QStringLiteral("日本語のテキスト"),
        QStringLiteral("emoji \U0001F600\U0001F44D\U0001F3FD"),
        QStringLiteral("  spaces kept  "),
        QStringLiteral("a") + QChar(0) + QStringLiteral("b"),
        QStringLiteral("\u2028\u2029\u0085x"),
    };
    QVERIFY(home.put(QByteArray(100000, ' ') + "[]"));
    save_pins(tricky);
    QCOMPARE(home.bytes(), encode_pins(tricky));
    QCOMPARE(load_pins(), tricky);
    save_pins({});
    QCOMPARE(home.bytes(), QByteArray("[]"));
    // The save's temporary file is gone once the save is done.
    QCOMPARE(home.entries(), QStringList{"pins.json"});
}

void TestPinsFile::failed_save_changes_nothing_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<PinsFault>("why");  // what the user is told
    QTest::newRow("folder removed") << 0 << PinsFault::other;
    QTest::newRow("read-only file") << 1 << PinsFault::access_denied;
#ifndef Q_OS_WIN
    // Each leaves the temporary file written; it must go again.
    QTest::newRow("flush to the disk fails") << 2 << PinsFault::other;
    QTest::newRow("flush fails on a full disk") << 4 << PinsFault::disk_full;
    // Windows refuses to replace a file another program holds open with "access denied".
    QTest::newRow("replacing a file held open") << 3 << PinsFault::in_use;
    QTest::newRow("replacing a file this user may not delete") << 5 << PinsFault::access_denied;
    QTest::newRow("replacing with a sharing violation") << 6 << PinsFault::in_use;
    QTest::newRow("replacing on a full disk") << 7 << PinsFault::disk_full;
#endif
}

void TestPinsFile::failed_save_changes_nothing()
{
    QFETCH(int, how);
    QFETCH(PinsFault, why);
    PinsHome home;
    const QByteArray old = fixture(QStringLiteral("messy.json"));
    QVERIFY(home.put(old));
    QStringList pins = TWO_PINS;
    const QFile::Permissions writable = QFile::permissions(PINS_FILE);
    switch (how) {
    case 0:
        QVERIFY(QDir(home.dir).removeRecursively());
        break;
    case 1:
        QVERIFY(QFile::setPermissions(PINS_FILE, QFile::ReadOwner | QFile::ReadUser));
        break;
#ifndef Q_OS_WIN
    case 2:
        standin::state().flush_file_fails = true;
        break;
    case 3:
        standin::state().replace_file_fails = true;
        break;
    case 4:
        standin::state().flush_file_fails = true;
        standin::state().disk_free = 0;
        break;
    case 5:
        standin::state().replace_file_fails = true;
        standin::state().open_file_errors[PINS_FILE] = win32::ERROR_ACCESS_DENIED;
        break;
    case 6:
        standin::state().replace_file_fails = true;
        standin::state().replace_file_error = win32::ERROR_SHARING_VIOLATION;
        break;
    case 7:
        standin::state().replace_file_fails = true;
        standin::state().replace_file_error = win32::ERROR_DISK_FULL;
        break;
#endif
    }
    QCOMPARE(save_pins(pins).fault, why);
    if (how == 0) {
        QVERIFY(!QFileInfo::exists(home.dir));  // not made again when saving
        return;
    }
    QCOMPARE(home.bytes(), old);
    QCOMPARE(home.entries(), QStringList{"pins.json"});
    QVERIFY(QFile::setPermissions(PINS_FILE, writable));
    support::reset_platform();
    save_pins(TWO_PINS);  // nothing blocked: a later save goes through
    QCOMPARE(home.bytes(), fixture(QStringLiteral("abc-two-lines.json")));
}

// A text that a program cut in the middle of a surrogate pair, once pinned, keeps neither
// itself nor the pins made after it from the next start.
void TestPinsFile::unpaired_surrogate_saved_with_the_others()
{
    PinsHome home;
    const QString half = QStringLiteral("half ") + QChar(0xD83D);
    {
        Clipvane controller;
        controller.toggle_pin(QStringLiteral("before"));
        controller.toggle_pin(half);
        controller.toggle_pin(QStringLiteral("after"));
        QCOMPARE(home.bytes(), QByteArray("[\r\n  \"before\",\r\n  \"half \\ud83d\",\r\n  \"after\"\r\n]"));
    }
    Clipvane next;
    QCOMPARE(next.pinned, (QStringList{QStringLiteral("before"), half, QStringLiteral("after")}));
    QCOMPARE(home.entries(), QStringList{"pins.json"});
}

void TestPinsFile::ten_thousand_pins_of_1kb()
{
    PinsHome home;
    const QStringList pins = large_pins();
    save_pins(pins);
    const QByteArray bytes = home.bytes();
    QVERIFY(bytes.size() > 10000 * 1024);
    QCOMPARE(bytes, encode_pins(pins));
    QCOMPARE(load_pins(), pins);
    QCOMPARE(home.entries(), QStringList{"pins.json"});
}

namespace {

// Link: a symbolic link named like a temporary file, to a file outside the folder, as old as its
// target; LinkSeenAsFile: the same, shown as a plain file as Wine shows a Unix link.
enum class Stray { File, ReadOnly, Folder, HeldOpen, Link, LinkSeenAsFile };

bool make_old(const QString &path, Stray kind, qint64 age_seconds)
{
    const QDateTime when = QDateTime::currentDateTime().addSecs(-age_seconds);
    if (kind == Stray::Folder) {
#ifdef Q_OS_WIN
        return false;
#else
        const utimbuf times{when.toSecsSinceEpoch(), when.toSecsSinceEpoch()};
        return QDir().mkdir(path) && utime(QFile::encodeName(path).constData(), &times) == 0;
#endif
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("[\r\n  \"half a save") > 0 && file.flush()
           && file.setFileTime(when, QFileDevice::FileModificationTime);
}

}  // namespace

Q_DECLARE_METATYPE(Stray)

void TestPinsFile::stray_save_files_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("age");  // seconds
    QTest::addColumn<Stray>("kind");
    QTest::addColumn<bool>("removed");
    const int old = 3600, limit = STRAY_SAVE_FILE_AGE_SECONDS;
    const auto row = [](const QString &name, const char *why, int age, Stray kind, bool removed) {
        QTest::newRow(qPrintable(name + QStringLiteral(", ") + QLatin1String(why))) << name << age << kind << removed;
    };
    // The program's own temporary file, left by a save that was killed.
    const QString ours = QStringLiteral("pins.json.clipvane-4242-7.tmp");
    row(ours, "an hour old", old, Stray::File, true);
    row(ours, "just past the age", limit + 60, Stray::File, true);
    row(ours, "too young", limit - 60, Stray::File, false);
    row(ours, "modified in the future", -old, Stray::File, false);
    row(ours, "read-only", old, Stray::ReadOnly, false);
#ifndef Q_OS_WIN
    row(ours, "a folder", old, Stray::Folder, false);
    // Never followed: removing it could remove the file it leads to, as Wine does for a Unix link.
    row(ours, "a link to a file outside", old, Stray::Link, false);
    row(ours, "a link that shows as a plain file", old, Stray::LinkSeenAsFile, false);
#else
    // Another instance's save still writing it: Windows refuses to delete an open file.
    row(ours, "held open", old, Stray::HeldOpen, false);
#endif
    // What a person names a copy (Explorer's copy keeps the original's time, so a copy made a
    // moment ago is as old as the pins), what another program or an older build left: kept.
    for (const char *name : {"pins.json.myCopy", "pins.json.MyCopy", "pins.json.BackUp", "pins.json.oldOne",
                             "pins.json.iPhone", "pins.json.WinXPs", "pins.json.backup", "pins.json.BACKUP",
                             "pins.json.Backup", "pins.json.bak", "pins.json.old", "pins - Copy.json",
                             "pins.json (2)", "pins.json.hQeZtB" /* Qt's own temporary name */,
                             "pins.json.unreadable-20240101-120000", "pins.json.clipvane-notes.tmp",
                             "pins.json.clipvane-4242-7.tmp.bak", "pins.json.clipvane-4242-.tmp",
                             "pins.json.clipvane--7.tmp", "PINS.JSON.clipvane-4242-7.tmp",
                             "other.json.clipvane-4242-7.tmp", "backup"})
        row(QString::fromUtf8(name), "an hour old", old, Stray::File, false);
}

// The controller removes them when it loads the pins.
void TestPinsFile::stray_save_files()
{
    QFETCH(QString, name);
    QFETCH(int, age);
    QFETCH(Stray, kind);
    QFETCH(bool, removed);
    PinsHome home;
    QVERIFY(home.put(fixture(QStringLiteral("abc-two-lines.json"))));
    const QString path = QDir(home.dir).filePath(name);
    QTemporaryDir outside;
    const QString outside_file = QDir(outside.path()).filePath(QStringLiteral("someone's file"));
    if (kind == Stray::Link || kind == Stray::LinkSeenAsFile) {
        QVERIFY(make_old(outside_file, Stray::File, age));
        QVERIFY(QFile::link(outside_file, path));
#ifndef Q_OS_WIN
        if (kind == Stray::LinkSeenAsFile)
            standin::state().file_attributes[path] = 0x20;  // FILE_ATTRIBUTE_ARCHIVE, nothing more
#endif
    } else {
        QVERIFY(make_old(path, kind, age));
    }
    QFile held(path);
    if (kind == Stray::ReadOnly)
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadUser));
    if (kind == Stray::HeldOpen)
        QVERIFY(held.open(QIODevice::ReadOnly));
    {
        Clipvane controller;
        QCOMPARE(controller.pinned, TWO_PINS);
    }
    held.close();
    QCOMPARE(QFileInfo::exists(path), !removed);
    if (kind == Stray::Link || kind == Stray::LinkSeenAsFile) {
        QVERIFY(QFileInfo(path).isSymLink());
        QCOMPARE(read_file(outside_file), QByteArray("[\r\n  \"half a save"));
    }
    QCOMPARE(home.bytes(), fixture(QStringLiteral("abc-two-lines.json")));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);  // lets the folder go
}

// What the cleaning removes is what a save makes, and only that: each save writes a new file
// under a name of its own, flushes it and then puts it in place of pins.json.
void TestPinsFile::save_file_names_are_the_strays_cleaned()
{
#ifdef Q_OS_WIN
    QSKIP("the names are seen through the stand-in");
#else
    PinsHome home;
    const auto saves = [] {
        QStringList moved;
        for (const standin::Call &call : standin::calls_to(standin::Fn::MoveFileExW))
            moved << call.args.value(0).toString();
        return moved;
    };
    save_pins({QStringLiteral("one")});
    save_pins(TWO_PINS);
    // Each save flushed before it is put in place.
    QCOMPARE(standin::order_of({standin::Fn::FlushFileBuffers, standin::Fn::MoveFileExW}),
             (QList<standin::Fn>{standin::Fn::FlushFileBuffers, standin::Fn::MoveFileExW, standin::Fn::FlushFileBuffers,
                                 standin::Fn::MoveFileExW}));
    const QStringList temporaries = saves();
    QCOMPARE(temporaries.size(), 2);
    QVERIFY(temporaries[0] != temporaries[1]);
    const QRegularExpression form(QStringLiteral("^pins\\.json\\.clipvane-%1-([0-9]+)\\.tmp$")
                                      .arg(QCoreApplication::applicationPid()));
    for (const QString &path : temporaries) {
        QCOMPARE(QFileInfo(path).absolutePath(), home.dir);
        QVERIFY2(form.match(QFileInfo(path).fileName()).hasMatch(), qPrintable(path));
    }
    QCOMPARE(home.bytes(), fixture(QStringLiteral("abc-two-lines.json")));
    QCOMPARE(home.entries(), QStringList{"pins.json"});

    // A file already under the next name (an earlier process's with the same id) is never
    // opened: the save takes another name.
    const int last = form.match(QFileInfo(temporaries[1]).fileName()).captured(1).toInt();
    const QString taken = QDir(home.dir).filePath(
        QStringLiteral("pins.json.clipvane-%1-%2.tmp").arg(QCoreApplication::applicationPid()).arg(last + 1));
    QVERIFY(write_file(taken, "someone's"));
    save_pins({QStringLiteral("three")});
    QCOMPARE(home.bytes(), QByteArray("[\r\n  \"three\"\r\n]"));
    QCOMPARE(read_file(taken), QByteArray("someone's"));
    QCOMPARE(saves().size(), 3);
    QVERIFY(saves()[2] != taken);

    // Such a name, once old, is what the clean-up takes; a fresh one stays.
    QFile stale(taken);
    QVERIFY(stale.open(QIODevice::ReadWrite));
    QVERIFY(stale.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    stale.close();
    const QString fresh = saves()[2];
    QVERIFY(write_file(fresh, "a save in progress"));
    remove_stray_save_files();
    QVERIFY(!QFileInfo::exists(taken));
    QCOMPARE(read_file(fresh), QByteArray("a save in progress"));
#endif
}

void TestPinsFile::changed_elsewhere_data()
{
    QTest::addColumn<QStringList>("loaded");
    QTest::addColumn<Elsewhere>("how");
    QTest::addColumn<QStringList>("theirs");
    QTest::addColumn<QStringList>("changes");  // this run's, since it loaded the file
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<bool>("merged");
    const QStringList none;
    const auto row = [](const char *name, const QStringList &loaded, Elsewhere how, const QStringList &theirs,
                        const QStringList &changes, const QStringList &written, bool merged) {
        QTest::newRow(name) << loaded << how << theirs << changes << written << merged;
    };
    row("a backup restored", {"old one", "old two"}, Elsewhere::replaced, {"restored one", "restored two"},
        {"+pinned after"}, {"restored one", "restored two", "pinned after"}, true);
    row("another copy pinned", {"base"}, Elsewhere::replaced, {"base", "a1"}, {"+b1"}, {"base", "a1", "b1"}, true);
    row("both pinned the same text", {"base"}, Elsewhere::replaced, {"base", "x"}, {"+x"}, {"base", "x"}, true);
    row("another copy unpinned, this one unpins", {"a", "b", "c"}, Elsewhere::replaced, {"a", "c"}, {"-a"}, {"c"},
        true);
    row("an unpin of what was unpinned elsewhere", {"a", "b"}, Elsewhere::replaced, {"a"}, {"-b"}, {"a"}, true);
    row("a pin this run unpinned is pinned elsewhere again", {"a", "b"}, Elsewhere::replaced, {"b", "a"}, {"-a"},
        {"b"}, true);
    row("several changes, in their order", {"a"}, Elsewhere::replaced, {"a", "z"}, {"+b", "-a", "+a"},
        {"z", "b", "a"}, true);
    row("the file's order kept", {"a", "b"}, Elsewhere::replaced, {"b", "new", "a"}, {"+c"}, {"b", "new", "a", "c"},
        true);
    row("emptied elsewhere", {"a", "b"}, Elsewhere::replaced, none, {"+c"}, {"c"}, true);
    // The same size and time as the file loaded, only another file: a copy that kept its time.
    row("only its identity differs", {"aaa"}, Elsewhere::same_size_and_time, {"bbb"}, {"+x"}, {"bbb", "x"}, true);
    row("rewritten in place", {"a"}, Elsewhere::in_place, {"a", "b"}, {"+c"}, {"a", "b", "c"}, true);
    // Gone is no instruction to drop the pins: the run's are written again.
    row("removed", {"a"}, Elsewhere::removed, none, {"+b"}, {"a", "b"}, false);
    row("no longer reads: set aside", {"a"}, Elsewhere::unreadable, none, {"+b"}, {"a", "b"}, false);
    row("untouched", {"a"}, Elsewhere::untouched, none, {"+b", "-a"}, {"b"}, false);
}

// A save adds this run's changes to what the file holds now, never the run's whole list over it.
void TestPinsFile::changed_elsewhere()
{
    QFETCH(QStringList, loaded);
    QFETCH(Elsewhere, how);
    QFETCH(QStringList, theirs);
    QFETCH(QStringList, changes);
    QFETCH(QStringList, written);
    QFETCH(bool, merged);
    PinsHome home;
    // A time of whole milliseconds, which a second file can be given exactly.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch() / 1000 * 1000 - 60000);
    QVERIFY(home.put(encode_pins(loaded)));
    QVERIFY(set_time(PINS_FILE, when));
    QCOMPARE(load_pins(), loaded);
    const QList<PinChange> ours = changes_of(changes);
    const QStringList pinned = apply_pin_changes(loaded, ours);

    const QByteArray unreadable("[\"not json");
    switch (how) {
    case Elsewhere::untouched:
        break;
    case Elsewhere::replaced:
        QVERIFY(replace_pins_file(compact(theirs)));
        break;
    case Elsewhere::same_size_and_time:
        QCOMPARE(encode_pins(theirs).size(), encode_pins(loaded).size());
        QVERIFY(replace_pins_file(encode_pins(theirs), when));
        break;
    case Elsewhere::in_place:
        QVERIFY(home.put(compact(theirs)));
        break;
    case Elsewhere::removed:
        QVERIFY(QFile::remove(PINS_FILE));
        break;
    case Elsewhere::unreadable:
        QVERIFY(replace_pins_file(unreadable));
        break;
    }
    const SavedPins saved = save_pins(pinned, ours);
    QCOMPARE(saved.fault, PinsFault::none);
    compare_bytes(home.bytes(), encode_pins(written));
    QCOMPARE(saved.merged, merged ? std::optional(written) : std::optional<QStringList>());
    const QStringList aside = set_aside_files(home);
    QCOMPARE(home.entries(), QStringList{"pins.json"} + aside);
    QCOMPARE(aside.size(), how == Elsewhere::unreadable ? 1 : 0);
    if (how == Elsewhere::unreadable)
        QCOMPARE(read_file(QDir(home.dir).filePath(aside[0])), unreadable);
    QCOMPARE(reread_pins(), std::optional<QStringList>());  // what was written is what this run knows
}

void TestPinsFile::changed_during_the_save_data()
{
    QTest::addColumn<int>("writes");  // by another program, each while this save flushes its file
    QTest::newRow("once") << 1;
    QTest::newRow("at every try") << 1000;
}

// The file is looked at again just before the temporary file takes its place: what another
// program wrote meanwhile is taken in, never replaced unseen.
void TestPinsFile::changed_during_the_save()
{
#ifdef Q_OS_WIN
    QSKIP("the other program's write is made inside the stand-in's flush");
#else
    QFETCH(int, writes);
    PinsHome home;
    QVERIFY(home.put(encode_pins({QStringLiteral("base")})));
    QCOMPARE(load_pins(), QStringList{"base"});
    int written = 0;
    QStringList theirs;
    standin::state().while_flushing = [&] {
        if (written == writes)
            return;
        theirs = QStringList{QStringLiteral("base"), QStringLiteral("other %1").arg(++written)};
        QVERIFY(replace_pins_file(compact(theirs)));
    };
    const SavedPins saved = save_pins({QStringLiteral("base"), QStringLiteral("ours")},
                                      changes_of({QStringLiteral("+ours")}));
    if (writes == 1) {
        QCOMPARE(saved.fault, PinsFault::none);
        QCOMPARE(saved.merged, std::optional(theirs + QStringList{"ours"}));
        QCOMPARE(home.bytes(), encode_pins(theirs + QStringList{"ours"}));
    } else {
        // Three tries, then it is left for later, like a file in use.
        QCOMPARE(written, 3);
        QCOMPARE(saved.fault, PinsFault::in_use);
        QCOMPARE(home.bytes(), compact(theirs));
    }
    QCOMPARE(home.entries(), QStringList{"pins.json"});
#endif
}

// What the popup's opening does: one cheap look while nothing changed, a read when it did.
void TestPinsFile::look_at_the_file()
{
    PinsHome home;
    QVERIFY(home.put(compact({QStringLiteral("a")})));
    QCOMPARE(load_pins(), QStringList{"a"});
    support::reset_platform();
    QCOMPARE(reread_pins(), std::optional<QStringList>());
#ifndef Q_OS_WIN
    // One look, nothing read.
    QCOMPARE(standin::state().calls, (QList<standin::Call>{{standin::Fn::GetFileInformationByHandle, {PINS_FILE}}}));
#endif
    QVERIFY(replace_pins_file(compact({QStringLiteral("b"), QStringLiteral("c")})));
    QCOMPARE(reread_pins(), std::optional(QStringList{"b", "c"}));
    QCOMPARE(reread_pins(), std::optional<QStringList>());
    // A look never sets aside, nor writes: a file that no longer reads waits for the next save.
    QVERIFY(replace_pins_file("[\"not json"));
    QCOMPARE(reread_pins(), std::optional<QStringList>());
    QCOMPARE(reread_pins(), std::optional<QStringList>());
    QCOMPARE(home.entries(), QStringList{"pins.json"});
    QCOMPARE(home.bytes(), QByteArray("[\"not json"));
    QVERIFY(QFile::remove(PINS_FILE));
    QCOMPARE(reread_pins(), std::optional<QStringList>());
    QCOMPARE(home.entries(), QStringList());
}

// A pins.json that is a link (to a file in a synced folder) is written through: the
// temporary file beside the target, put in its place, the link kept.
void TestPinsFile::saves_through_a_link()
{
#ifdef Q_OS_WIN
    QSKIP("a symbolic link needs a right a test lacks on Windows; the whole-program test under Wine makes a Unix one");
#else
    PinsHome home;
    QTemporaryDir synced;
    const QString target = QDir(synced.path()).filePath(QStringLiteral("my pins.json"));
    const QString final_target = QFileInfo(synced.path()).canonicalFilePath() + QStringLiteral("/my pins.json");
    QVERIFY(write_file(target, compact({QStringLiteral("a")})));
    QVERIFY(QFile::link(target, PINS_FILE));
    const auto synced_entries = [&] {
        return QDir(synced.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    const auto link_kept = [&] { return QFileInfo(PINS_FILE).isSymLink() && QFileInfo(PINS_FILE).symLinkTarget() == target; };

    QCOMPARE(load_pins(), QStringList{"a"});
    support::reset_platform();
    QCOMPARE(save_pins({"a", "b"}, changes_of({"+b"})).fault, PinsFault::none);
    QVERIFY(link_kept());
    QCOMPARE(read_file(target), encode_pins({"a", "b"}));
    const QList<standin::Call> moves = standin::calls_to(standin::Fn::MoveFileExW);
    QCOMPARE(moves.size(), 1);
    const QString from = moves[0].args.value(0).toString();
    QVERIFY2(from.startsWith(final_target + ".clipvane-") && from.endsWith(".tmp"), qPrintable(from));
    QCOMPARE(moves[0].args.value(1).toString(), final_target);
    QCOMPARE(home.entries(), QStringList{"pins.json"});
    QCOMPARE(synced_entries(), QStringList{"my pins.json"});

    // A target that no longer reads is set aside beside it, and the pins written there again.
    QVERIFY(write_file(target, "not json"));
    QCOMPARE(save_pins({"a", "b", "c"}, changes_of({"+c"})).fault, PinsFault::none);
    QVERIFY(link_kept());
    QCOMPARE(read_file(target), encode_pins({"a", "b", "c"}));
    QStringList aside = synced_entries().filter(QStringLiteral("my pins.json.unreadable-"));
    QCOMPARE(aside.size(), 1);
    QCOMPARE(read_file(QDir(synced.path()).filePath(aside[0])), QByteArray("not json"));
    QCOMPARE(home.entries(), QStringList{"pins.json"});

    // So at start-up, where the link then leads nowhere until the first save.
    QVERIFY(QFile::remove(QDir(synced.path()).filePath(aside[0])));
    QVERIFY(write_file(target, "not json either"));
    QCOMPARE(load_pins(), QStringList());
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(link_kept());
    // As Wine shows a Unix link that leads nowhere: as nothing at all.
    standin::state().file_attributes[PINS_FILE] = win32::INVALID_FILE_ATTRIBUTES;
    QCOMPARE(save_pins({"d"}, changes_of({"+d"})).fault, PinsFault::none);
    QVERIFY(link_kept());
    QCOMPARE(read_file(target), encode_pins({"d"}));
    QCOMPARE(synced_entries().size(), 2);
    QCOMPARE(home.entries(), QStringList{"pins.json"});
#endif
}

void TestPinsFile::controller_loads_pins()
{
    PinsHome home;
    const QByteArray bytes = fixture(QStringLiteral("escapes.json"));
    QVERIFY(home.put(bytes));
    Clipvane controller;
    QCOMPARE(controller.pinned, ESCAPE_PINS);
    QCOMPARE(controller.history, QStringList());
    QCOMPARE(home.bytes(), bytes);
}

void TestPinsFile::toggle_pin_writes_after_every_change()
{
    PinsHome home;
    {
        Clipvane controller;
        QCOMPARE(controller.pinned, QStringList());
        QCOMPARE(home.entries(), QStringList());

        controller.toggle_pin(QStringLiteral("abc"));
        QCOMPARE(home.bytes(), QByteArray("[\r\n  \"abc\"\r\n]"));
        controller.toggle_pin(QStringLiteral("two\nlines"));
        QCOMPARE(home.bytes(), fixture(QStringLiteral("abc-two-lines.json")));
        controller.toggle_pin(QStringLiteral("abc"));
        QCOMPARE(home.bytes(), QByteArray("[\r\n  \"two\\nlines\"\r\n]"));
        QCOMPARE(controller.history, QStringList{"abc"});
        controller.toggle_pin(QStringLiteral("two\nlines"));
        QCOMPARE(home.bytes(), QByteArray("[]"));
        QCOMPARE(home.entries(), QStringList{"pins.json"});

        controller.toggle_pin(QStringLiteral("日本語 \U0001F600"));
    }
    // What it wrote comes back on the next start.
    Clipvane next;
    QCOMPARE(next.pinned, QStringList{QStringLiteral("日本語 \U0001F600")});
}

// The popup shows the file as it is at each opening; each toggle adds only its own change.
void TestPinsFile::popup_opening_shows_changes_made_elsewhere()
{
    PinsHome home;
    QVERIFY(home.put(encode_pins({QStringLiteral("old one"), QStringLiteral("old two")})));
    Clipvane c;
    c.history = QStringList{QStringLiteral("recent"), QStringLiteral("restored two")};
    QVERIFY(replace_pins_file(compact({QStringLiteral("restored one"), QStringLiteral("restored two")})));
    c.popup->show_near_cursor();
    QCOMPARE(c.pinned, (QStringList{"restored one", "restored two"}));
    QCOMPARE(c.history, QStringList{"recent"});  // a text is never both pinned and recent
    QCOMPARE(c.popup->visible_items, (QStringList{"restored one", "restored two", "recent"}));

    c.toggle_pin(QStringLiteral("recent"));
    QCOMPARE(home.bytes(), encode_pins({"restored one", "restored two", "recent"}));
    // Another copy pins a text; this one unpins a restored pin.
    QVERIFY(replace_pins_file(compact({"restored one", "restored two", "recent", "theirs"})));
    c.toggle_pin(QStringLiteral("restored one"));
    QCOMPARE(home.bytes(), encode_pins({"restored two", "recent", "theirs"}));
    QCOMPARE(c.pinned, (QStringList{"restored two", "recent", "theirs"}));
    QCOMPARE(c.history, QStringList{"restored one"});
    QCOMPARE(c.popup->visible_items, (QStringList{"restored two", "recent", "theirs", "restored one"}));
    QVERIFY(c.unsaved_pin_changes.isEmpty());
    c.popup->hide();
}

// A failed save stays pending and is tried again on the timer, each time taking in what the
// file holds then, until it goes through.
void TestPinsFile::failed_save_is_tried_again()
{
#ifdef Q_OS_WIN
    QSKIP("the stand-in makes the replacement fail");
#else
    for (const auto &[tries, ms] : std::initializer_list<std::pair<int, int>>{
             {0, 2000}, {4, 2000}, {5, 4000}, {6, 8000}, {8, 32000}, {9, 60000}, {1000, 60000}, {INT_MAX, 60000}})
        QCOMPARE(pins_retry_delay_ms(tries), ms);

    PinsHome home;
    QVERIFY(home.put(encode_pins({QStringLiteral("a")})));
    Clipvane c;
    QVERIFY(!c.pins_retry.isActive());
    standin::state().replace_file_fails = true;  // as for a file another program holds open
    c.toggle_pin(QStringLiteral("x"));
    QCOMPARE(c.pins_fault, PinsFault::in_use);
    QCOMPARE(c.unsaved_pin_changes, changes_of({QStringLiteral("+x")}));
    QCOMPARE(c.pinned, (QStringList{"a", "x"}));
    QCOMPARE(home.bytes(), encode_pins({"a"}));
    QCOMPARE(home.entries(), QStringList{"pins.json"});
    QVERIFY(c.pins_retry.isActive());
    QCOMPARE(c.pins_retry.interval(), PINS_RETRY_FIRST_MS);
    // The timer itself tries again.
    QTRY_COMPARE_WITH_TIMEOUT(c.pins_retries, 1, PINS_RETRY_FIRST_MS * 10);
    QVERIFY(c.pins_retry.isActive());

    // Another copy pins a text meanwhile: every try takes it in, and so does the list shown.
    QVERIFY(replace_pins_file(compact({QStringLiteral("a"), QStringLiteral("theirs")})));
    for (int tries = 2; tries <= PINS_RETRY_STEADY_TRIES + 3; ++tries) {
        c.retry_pins();
        QCOMPARE(c.pins_retries, tries);
        QVERIFY(c.pins_retry.isActive());
        QCOMPARE(c.pins_retry.interval(), pins_retry_delay_ms(tries));
    }
    QCOMPARE(c.pinned, (QStringList{"a", "theirs", "x"}));
    QCOMPARE(home.bytes(), compact({"a", "theirs"}));

    standin::state().replace_file_fails = false;
    c.retry_pins();
    QCOMPARE(home.bytes(), encode_pins({"a", "theirs", "x"}));
    QCOMPARE(c.pins_fault, PinsFault::none);
    QVERIFY(c.unsaved_pin_changes.isEmpty());
    QVERIFY(!c.pins_retry.isActive());
    QCOMPARE(c.pins_retries, 0);
    QCOMPARE(home.entries(), QStringList{"pins.json"});
#endif
}

void TestPinsFile::file_held_at_start_up_is_read_later_data()
{
    QTest::addColumn<bool>("toggled");  // a pin toggled during the hold
    QTest::newRow("nothing toggled") << false;
    QTest::newRow("a pin toggled during the hold") << true;
}

// A file that could not be opened at start-up (a folder of that name stands for one held open)
// is read once it is let go, and the run's toggles applied to its pins.
void TestPinsFile::file_held_at_start_up_is_read_later()
{
    QFETCH(bool, toggled);
    PinsHome home;
    QVERIFY(QDir().mkdir(PINS_FILE));
    Clipvane c;
    QCOMPARE(c.pinned, QStringList());
    QVERIFY(c.pins_retry.isActive());
    const QString during = QStringLiteral("pinned during the hold");
    if (toggled) {
        c.toggle_pin(during);
        QCOMPARE(c.pins_fault, PinsFault::access_denied);
    }
    c.retry_pins();  // still held
    QVERIFY(QFileInfo(PINS_FILE).isDir());
    QVERIFY(c.pins_retry.isActive());

    QVERIFY(QDir().rmdir(PINS_FILE));
    const QByteArray theirs = compact({QStringLiteral("held one"), QStringLiteral("held two")});
    QVERIFY(home.put(theirs));
    c.retry_pins();
    QStringList expected{QStringLiteral("held one"), QStringLiteral("held two")};
    if (toggled)
        expected << during;
    QCOMPARE(c.pinned, expected);
    QCOMPARE(c.history, QStringList());
    QVERIFY(!c.pins_retry.isActive());
    // Loading never writes; the toggle's save does.
    QCOMPARE(home.bytes(), toggled ? encode_pins(expected) : theirs);
    QCOMPARE(home.entries(), QStringList{"pins.json"});
}

QTEST_MAIN(TestPinsFile)
#include "tst_pins_file.moc"
