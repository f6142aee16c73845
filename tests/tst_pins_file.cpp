#include "history/pins_file.h"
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

}  // namespace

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

    // With the controller.
    void controller_loads_pins();
    void toggle_pin_writes_after_every_change();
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
    // Wide bounds: about two seconds of tries, yet neither one try nor an endless wait.
    QVERIFY2(ms >= PINS_READ_RETRY_MS * 3 / 4 && ms < 30000, qPrintable(QString::number(ms)));
    QVERIFY(QFileInfo(PINS_FILE).isDir());
    // Once the holder lets go, the run's saves still leave what it held alone.
    QVERIFY(QDir().rmdir(PINS_FILE));
    QVERIFY(QFile::rename(ready, PINS_FILE));
    save_pins({QStringLiteral("in memory only")});
    QCOMPARE(home.bytes(), fixture(QStringLiteral("abc-two-lines.json")));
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
    QTest::newRow("folder removed") << 0;
    QTest::newRow("read-only file") << 1;
#ifndef Q_OS_WIN
    // Each leaves the temporary file written; it must go again.
    QTest::newRow("flush to the disk fails") << 2;
    QTest::newRow("replacing fails") << 3;
#endif
}

void TestPinsFile::failed_save_changes_nothing()
{
    QFETCH(int, how);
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
#endif
    }
    save_pins(pins);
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

enum class Stray { File, ReadOnly, Folder, HeldOpen };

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
    QVERIFY(make_old(path, kind, age));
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
        for (const QString &call : standin::state().calls)
            if (call.startsWith(QLatin1String("MoveFileExW(")))
                moved << call.section(QLatin1Char('('), 1).section(QLatin1Char(','), 0, 0);
        return moved;
    };
    save_pins({QStringLiteral("one")});
    save_pins(TWO_PINS);
    QCOMPARE(standin::call_names(),
             (QStringList{"FlushFileBuffers", "MoveFileExW", "FlushFileBuffers", "MoveFileExW"}));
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

QTEST_MAIN(TestPinsFile)
#include "tst_pins_file.moc"
