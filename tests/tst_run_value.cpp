#include "win/autostart.h"

#include <QtTest>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include "win/standin/standin.h"
#endif

namespace {

// Gives the bytes of a registry string, two per UTF-16 unit. With the NUL, "x" becomes 78 00 00
// 00; without it, 78 00. An empty string with its NUL is two zero bytes, not empty data, and the
// tables below use both forms. The NUL can be copied because QString::utf16() returns terminated
// text.
QByteArray utf16(const QString &text, bool with_nul = true)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), (text.size() + (with_nul ? 1 : 0)) * 2);
}

// Lays the value out low byte first, as the registry stores numbers: number(0x01000000, 4) gives
// 00 00 00 01. Width must stay at 8 or less, since shifting a quint64 by 64 bits or more is
// undefined.
QByteArray number(quint64 value, int width)
{
    QByteArray bytes(width, '\0');
    for (int i = 0; i < width; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

// StartupApproved marks as Task Manager writes them: enabled, and disabled with
// the time it was disabled.
const QByteArray ENABLED_MARK = QByteArray::fromHex("020000000000000000000000");
const QByteArray DISABLED_MARK = QByteArray::fromHex("030000004a7c3f1e9bd5d901");
// Marks that are not ours to read or clear: another program's, and ours under
// the keys Windows keeps for 32-bit Run values and the Startup folder.
const wchar_t *const OTHER_NAME = L"Other App";
const wchar_t *const RUN32_MARKS = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run32";
const wchar_t *const FOLDER_MARKS =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder";

// One shape for a value on both platforms, so that tests can compare type and data together with a
// single QCOMPARE. Comparing data alone would miss a value written with the wrong type.
struct Value {
    unsigned long type = 0;
    QByteArray data;
    bool operator==(const Value &) const = default;
};

// The mark's column in the tables below: no key at all, the key without our
// value, or a value of that type.
constexpr int NO_KEY = -1;
// Both markers are negative so that they cannot be mistaken for a registry type; 0 would not do,
// because a row below uses it for REG_NONE.
constexpr int NO_VALUE = -2;

}  // namespace

// Qt Test runs the private slots as tests and feeds each one the rows of the slot with the same
// name plus _data. The helpers are therefore declared under plain private, or they would be run as
// tests too.
class TestRunValue : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // the value or mark left by the previous one.
    void init()
    {
#ifndef Q_OS_WIN
        // The reset comes first, so that failures, logs and settings from the previous row are
        // gone before the helpers touch the registry.
        standin::reset();
#endif
        delete_value();
        delete_marks();
    }
    // Runs once after the last test. Without it, what the last test wrote would stay in the user's
    // real registry under Windows.
    void cleanupTestCase()
    {
        delete_value();
        delete_marks();
    }
    void decoding_data();
    void decoding();
    void launch_command();
    void registry_data();
    void registry();
    void set_off_twice();
    void startup_mark_data();
    void startup_mark();
    void mark_cannot_turn_on_an_off_value();
    void marks_of_others_are_left();
#ifdef Q_OS_WIN
    void set_on_writes_quoted_path_readable_by_reg();
    void value_of_other_program_is_on_until_replaced();
#else
    void set_on_writes_the_command_with_its_nul();
    void launch_command_is_the_long_path_data();
    void launch_command_is_the_long_path();
    void each_call_failing_data();
    void each_call_failing();
    void value_growing_between_calls_data();
    void value_growing_between_calls();
    void no_launch_command_is_no_value();
    void missing_run_key();
    void mark_key_denied();
#endif
private:
    static void write_value(unsigned long type, const QByteArray &data);
    static void delete_value();
    static bool value_present();
    // Any value under any key of HKEY_CURRENT_USER, for the marks.
    static void write_at(const wchar_t *path, const wchar_t *name, unsigned long type, const QByteArray &data);
    static std::optional<Value> read_at(const wchar_t *path, const wchar_t *name);
    static void delete_at(const wchar_t *path, const wchar_t *name);
    static void create_key(const wchar_t *path);
    static void delete_key(const wchar_t *path);
    static void delete_marks();
#ifdef Q_OS_WIN
    static QString reg_query();
#endif
};

// The type column is an int, so the constants are cast on the way in and cast back in the tests.
// Types 7 and 0 are written as plain numbers. Since registry() uses these rows too, each must also
// be a value that can be stored.
void TestRunValue::decoding_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("on");
    QTest::newRow("REG_SZ path") << int(RUN_REG_SZ) << utf16(QStringLiteral("\"C:\\x.exe\"")) << true;
    QTest::newRow("REG_SZ one character") << int(RUN_REG_SZ) << utf16(QStringLiteral("x")) << true;
    QTest::newRow("REG_SZ without terminating NUL") << int(RUN_REG_SZ) << utf16(QStringLiteral("x"), false) << true;
    // The data here is two zero bytes. Judging by length alone would call it on; the text before
    // the NUL is what counts.
    QTest::newRow("REG_SZ empty string") << int(RUN_REG_SZ) << utf16(QString()) << false;
    QTest::newRow("REG_SZ no data") << int(RUN_REG_SZ) << QByteArray() << false;
    // The bytes are 00 00 78 00 00 00: the string ends at its first NUL, so the text behind it
    // must not turn the value on.
    QTest::newRow("REG_SZ NUL then text") << int(RUN_REG_SZ) << (utf16(QString()) + utf16(QStringLiteral("x")))
                                          << false;
    // One byte is less than a UTF-16 unit, so there is no character to read although the data is
    // not empty.
    QTest::newRow("REG_SZ one odd byte") << int(RUN_REG_SZ) << QByteArray("x", 1) << false;
    // The variable name is taken as text and stays unexpanded, so an unknown variable still counts
    // as on.
    QTest::newRow("REG_EXPAND_SZ not expanded") << int(RUN_REG_EXPAND_SZ) << utf16(QStringLiteral("%NOPE%"))
                                                << true;
    QTest::newRow("REG_EXPAND_SZ empty") << int(RUN_REG_EXPAND_SZ) << utf16(QString()) << false;
    QTest::newRow("REG_DWORD 0") << int(RUN_REG_DWORD) << number(0, 4) << false;
    QTest::newRow("REG_DWORD 1") << int(RUN_REG_DWORD) << number(1, 4) << true;
    // Only the last of the four bytes is set. A check of the first byte alone would report off.
    QTest::newRow("REG_DWORD high byte") << int(RUN_REG_DWORD) << number(0x01000000, 4) << true;
    QTest::newRow("REG_DWORD no data") << int(RUN_REG_DWORD) << QByteArray() << false;
    QTest::newRow("REG_QWORD 0") << int(RUN_REG_QWORD) << number(0, 8) << false;
    // Bit 40 lies in the sixth byte, so narrowing the number to 32 bits would leave 0 and wrongly
    // report off.
    QTest::newRow("REG_QWORD high word") << int(RUN_REG_QWORD) << number(quint64(1) << 40, 8) << true;
    QTest::newRow("REG_QWORD no data") << int(RUN_REG_QWORD) << QByteArray() << false;
    QTest::newRow("REG_BINARY zero length") << int(RUN_REG_BINARY) << QByteArray() << false;
    // Unlike the number types, binary data counts by its length: a single zero byte is on, no
    // bytes at all is off.
    QTest::newRow("REG_BINARY one zero byte") << int(RUN_REG_BINARY) << QByteArray(1, '\0') << true;
    QTest::newRow("REG_MULTI_SZ") << 7 << utf16(QString()) << true;
    QTest::newRow("REG_NONE empty") << 0 << QByteArray() << false;
}

// Calls the decoder directly with type and bytes, so a failure here but not in registry() or the
// reverse tells decoding apart from registry access.
void TestRunValue::decoding()
{
    QFETCH(int, type);
    QFETCH(QByteArray, data);
    QFETCH(bool, on);
    QCOMPARE(run_value_is_on(static_cast<unsigned long>(type), data), on);
}

// The quotes matter because a Run value is a command line, in which an unquoted path with spaces
// can be split at the wrong place.
void TestRunValue::launch_command()
{
    const QString command = get_launch_command();
    QVERIFY2(command.startsWith(QLatin1Char('"')) && command.endsWith(QLatin1Char('"')), qPrintable(command));
    // Strips one quote from each end: of the 10 characters in "C:\x.exe" with its quotes, mid(1,
    // 8) keeps the path. A command that is one lone quote passes the check above, but leaves an
    // empty path that fails the .exe check.
    const QString path = command.mid(1, command.size() - 2);
    QVERIFY(!path.contains(QLatin1Char('"')));
    QVERIFY(!path.contains(QLatin1Char('/')));
    QVERIFY(path.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive));
#ifdef Q_OS_WIN
    // Absolute, and the very executable running.
    QVERIFY(path.size() > 3 && path[1] == QLatin1Char(':') && path[2] == QLatin1Char('\\'));
    // Qt reports the path with forward slashes and Windows file names ignore case, so both sides
    // are brought to the same form first.
    QCOMPARE(QDir::fromNativeSeparators(path).toLower(), QCoreApplication::applicationFilePath().toLower());
#endif
}

#ifdef Q_OS_WIN

// Null means absent, while an empty string means present without data, so isNull() is needed here;
// isEmpty() would confuse the two.
bool TestRunValue::value_present() { return !reg_query().isNull(); }

// What Windows' own reg tool sees: the data column of the value, or null when absent.
QString TestRunValue::reg_query()
{
    QProcess reg;
    reg.start(QStringLiteral("reg"), {QStringLiteral("query"),
                                      QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
                                      QStringLiteral("/v"), QStringLiteral("KOVA Clipvane")});
    // reg exits with a nonzero code when the value does not exist, which is the normal way to get
    // null here. A reg that cannot start or takes over 30 seconds gives null as well.
    if (!reg.waitForFinished(30000) || reg.exitCode() != 0)
        return QString();
    for (const QString &line : QString::fromLocal8Bit(reg.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("KOVA Clipvane"))) {
            // A line holds name, type and data in that order. The search finds the type first and
            // then the space behind it, so spaces in the name or in the data do not disturb the
            // split.
            const qsizetype at = trimmed.indexOf(QLatin1String("REG_"));
            const qsizetype data = trimmed.indexOf(QLatin1Char(' '), at);
            // Trimming has removed the blanks after the type when there is no data, so no space is
            // found. The literal is empty but not null, which keeps such a value distinct from an
            // absent one.
            return data < 0 ? QStringLiteral("") : trimmed.mid(data).trimmed();
        }
    }
    return QString();
}

// Creates the key when it is missing and opens it otherwise, so callers need no setup. A failed
// QCOMPARE records the failure but returns only from this helper, not from the calling test.
void TestRunValue::write_at(const wchar_t *path, const wchar_t *name, unsigned long type, const QByteArray &data)
{
    HKEY key = nullptr;
    QCOMPARE(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
             ERROR_SUCCESS);
    QCOMPARE(RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE *>(data.constData()),
                            static_cast<DWORD>(data.size())),
             ERROR_SUCCESS);
    RegCloseKey(key);
}

// Gives nullopt for a missing key as well as for a missing value. The first query asks for the
// size, the second fetches the data and updates size, so left() keeps only the bytes really
// delivered.
std::optional<Value> TestRunValue::read_at(const wchar_t *path, const wchar_t *name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0;
    DWORD size = 0;
    std::optional<Value> value;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        QByteArray data(static_cast<qsizetype>(size), '\0');
        if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE *>(data.data()), &size)
            == ERROR_SUCCESS)
            value = Value{type, data.left(static_cast<qsizetype>(size))};
    }
    RegCloseKey(key);
    return value;
}

// Opens the key instead of creating it, so a missing key stays missing. Results are not checked,
// because init often finds nothing to delete.
void TestRunValue::delete_at(const wchar_t *path, const wchar_t *name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, name);
        RegCloseKey(key);
    }
}

void TestRunValue::create_key(const wchar_t *path)
{
    HKEY key = nullptr;
    QCOMPARE(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
             ERROR_SUCCESS);
    RegCloseKey(key);
}

// Removes the key along with its values. The result is ignored because the key may already be
// gone.
void TestRunValue::delete_key(const wchar_t *path) { RegDeleteKeyW(HKEY_CURRENT_USER, path); }

#else

bool TestRunValue::value_present() { return standin::value(RUN_KEY_PATH, RUN_VALUE_NAME).has_value(); }

void TestRunValue::write_at(const wchar_t *path, const wchar_t *name, unsigned long type, const QByteArray &data)
{
    standin::set_value(path, name, {type, data});
}

// Converts to the shared Value type, so that comparisons in tests common to both platforms compile
// unchanged.
std::optional<Value> TestRunValue::read_at(const wchar_t *path, const wchar_t *name)
{
    const std::optional<standin::RegValue> value = standin::value(path, name);
    return value ? std::optional(Value{value->type, value->data}) : std::nullopt;
}

void TestRunValue::delete_at(const wchar_t *path, const wchar_t *name) { standin::remove_value(path, name); }

// The subscript is there for its side effect: it inserts an empty key when there is none and
// leaves the values of an existing key alone.
void TestRunValue::create_key(const wchar_t *path) { standin::state().registry[QString::fromWCharArray(path)]; }

void TestRunValue::delete_key(const wchar_t *path) { standin::state().registry.remove(QString::fromWCharArray(path)); }

#endif

void TestRunValue::write_value(unsigned long type, const QByteArray &data)
{
    write_at(RUN_KEY_PATH, RUN_VALUE_NAME, type, data);
}

void TestRunValue::delete_value() { delete_at(RUN_KEY_PATH, RUN_VALUE_NAME); }

// Deletes the four marks that tests write: ours under three keys and the other program's under
// one. The keys themselves stay, so a test that needs a key to be absent must delete it itself.
void TestRunValue::delete_marks()
{
    for (const wchar_t *path : {STARTUP_APPROVED_KEY_PATH, RUN32_MARKS, FOLDER_MARKS})
        delete_at(path, RUN_VALUE_NAME);
    delete_at(STARTUP_APPROVED_KEY_PATH, OTHER_NAME);
}

void TestRunValue::registry_data()
{
    decoding_data();
}

// The same table, now through the registry calls: the real registry under
// Windows, the stand-in's elsewhere.
void TestRunValue::registry()
{
    // Init has removed our mark, so the answer depends on the Run value alone.
    QFETCH(int, type);
    QFETCH(QByteArray, data);
    QFETCH(bool, on);
    write_value(static_cast<unsigned long>(type), data);
    QCOMPARE(is_autostart_enabled(), on);
}

void TestRunValue::set_off_twice()
{
    QVERIFY(set_autostart(true));
    QVERIFY(set_autostart(false));
    QVERIFY(!is_autostart_enabled());
    // Looks at the registry itself, because a value overwritten with an empty string would also
    // read as off.
    QVERIFY(!value_present());
    QVERIFY(set_autostart(false));  // nothing left to delete still counts
    QVERIFY(!is_autostart_enabled());
}

// Startup apps (Settings, Task Manager) can disable an existing Run value with
// a mark of the same name; Windows then does not start it. Switching on clears
// our mark, whatever it says. Under Wine, which starts Run values whatever the
// marks say, this shows the reads and writes of the real registry.
void TestRunValue::startup_mark_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("on");
    QTest::newRow("no key") << NO_KEY << QByteArray() << true;
    QTest::newRow("the key without our mark") << NO_VALUE << QByteArray() << true;
    QTest::newRow("enabled, as Windows writes it") << int(RUN_REG_BINARY) << ENABLED_MARK << true;
    QTest::newRow("disabled, as Windows writes it") << int(RUN_REG_BINARY) << DISABLED_MARK << false;
    // An odd first byte means disabled: 01, 03, 07 and FF give off, while 00, 02 and 06 give on.
    // The rows go beyond the two marks above so that comparing with 02 or 03 alone does not pass.
    QTest::newRow("first byte 01") << int(RUN_REG_BINARY) << QByteArray::fromHex("01") << false;
    QTest::newRow("first byte 07") << int(RUN_REG_BINARY) << QByteArray::fromHex("0700000000") << false;
    QTest::newRow("first byte FF") << int(RUN_REG_BINARY) << QByteArray::fromHex("ff00") << false;
    QTest::newRow("first byte 06") << int(RUN_REG_BINARY) << QByteArray::fromHex("060000000000000000000000")
                                   << true;
    QTest::newRow("first byte 00") << int(RUN_REG_BINARY) << QByteArray::fromHex("00") << true;
    // The second byte is odd and the first even, so a test of any other byte would give off.
    QTest::newRow("only the first byte counts") << int(RUN_REG_BINARY) << QByteArray::fromHex("0201") << true;
    QTest::newRow("REG_BINARY without data") << int(RUN_REG_BINARY) << QByteArray() << true;
    // These three rows begin with an odd byte, 03 or, for the text "3", 33 hex. Only their type
    // keeps them from disabling the value, since a mark counts only as REG_BINARY.
    QTest::newRow("REG_DWORD 3") << int(RUN_REG_DWORD) << number(3, 4) << true;
    QTest::newRow("REG_SZ 3") << int(RUN_REG_SZ) << utf16(QStringLiteral("3")) << true;
    QTest::newRow("REG_NONE 03") << 0 << QByteArray::fromHex("03") << true;
}

void TestRunValue::startup_mark()
{
    QFETCH(int, type);
    QFETCH(QByteArray, data);
    QFETCH(bool, on);
    // A foreign command makes the value on by itself, so the mark alone decides the first answer,
    // and the last comparison shows that switching on replaced the command.
    write_value(RUN_REG_SZ, utf16(QStringLiteral("\"C:\\Other\\other.exe\"")));
    if (type == NO_KEY) {
        delete_key(STARTUP_APPROVED_KEY_PATH);
    } else {
        // Needed for the row with a key but no mark, as no write follows there to create the key.
        create_key(STARTUP_APPROVED_KEY_PATH);
        if (type != NO_VALUE)
            write_at(STARTUP_APPROVED_KEY_PATH, RUN_VALUE_NAME, static_cast<unsigned long>(type), data);
    }
    QCOMPARE(is_autostart_enabled(), on);

    // Done for each row, so switching on must also work where there is no key or mark to clear,
    // and must remove a mark that already says enabled.
    QVERIFY(set_autostart(true));
    QVERIFY(is_autostart_enabled());
    QCOMPARE(read_at(STARTUP_APPROVED_KEY_PATH, RUN_VALUE_NAME), std::nullopt);
    QCOMPARE(read_at(RUN_KEY_PATH, RUN_VALUE_NAME), std::optional(Value{RUN_REG_SZ, utf16(get_launch_command())}));
}

void TestRunValue::mark_cannot_turn_on_an_off_value()
{
    write_at(STARTUP_APPROVED_KEY_PATH, RUN_VALUE_NAME, RUN_REG_BINARY, ENABLED_MARK);
    QVERIFY(!is_autostart_enabled());  // no Run value
    write_value(RUN_REG_SZ, utf16(QString()));
    QVERIFY(!is_autostart_enabled());  // an empty one
#ifndef Q_OS_WIN
    // Nor is a mark read for a value that is off.
    for (const standin::Call &call : std::as_const(standin::state().calls))
        QVERIFY2(call.args.value(0) != QString::fromWCharArray(STARTUP_APPROVED_KEY_PATH),
                 qPrintable(standin::all_calls()));
#endif
}

void TestRunValue::marks_of_others_are_left()
{
    // Three near misses are set up: another name under our key, and our name under two other keys.
    // A lookup that mixes up name or path would report off, or would delete one of them.
    const std::optional<Value> disabled = Value{RUN_REG_BINARY, DISABLED_MARK};
    write_value(RUN_REG_SZ, utf16(QStringLiteral("\"C:\\x.exe\"")));
    write_at(STARTUP_APPROVED_KEY_PATH, OTHER_NAME, RUN_REG_BINARY, DISABLED_MARK);
    write_at(RUN32_MARKS, RUN_VALUE_NAME, RUN_REG_BINARY, DISABLED_MARK);
    write_at(FOLDER_MARKS, RUN_VALUE_NAME, RUN_REG_BINARY, DISABLED_MARK);
    QVERIFY(is_autostart_enabled());
    // Both directions are run before the marks are compared, since either could touch too much.
    QVERIFY(set_autostart(true));
    QVERIFY(set_autostart(false));
    QCOMPARE(read_at(STARTUP_APPROVED_KEY_PATH, OTHER_NAME), disabled);
    QCOMPARE(read_at(RUN32_MARKS, RUN_VALUE_NAME), disabled);
    QCOMPARE(read_at(FOLDER_MARKS, RUN_VALUE_NAME), disabled);
}

#ifdef Q_OS_WIN

void TestRunValue::set_on_writes_quoted_path_readable_by_reg()
{
    QVERIFY(!is_autostart_enabled());
    QVERIFY(reg_query().isNull());
    QVERIFY(set_autostart(true));
    QVERIFY(is_autostart_enabled());
    QCOMPARE(reg_query(), get_launch_command());

    // The second round starts from an existing value, so it covers overwriting, where the first
    // covered creating.
    write_value(RUN_REG_SZ, utf16(QString()));  // empty data reads as off
    QVERIFY(!is_autostart_enabled());
    QVERIFY(set_autostart(true));
    QCOMPARE(reg_query(), get_launch_command());
}

void TestRunValue::value_of_other_program_is_on_until_replaced()
{
    QProcess reg;
    // The /f option suppresses the overwrite question, which would otherwise leave reg waiting for
    // input. The path written is neither quoted nor ours, so the checks below show that being on
    // does not depend on matching our own command.
    reg.start(QStringLiteral("reg"), {QStringLiteral("add"),
                                      QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
                                      QStringLiteral("/v"), QStringLiteral("KOVA Clipvane"), QStringLiteral("/t"),
                                      QStringLiteral("REG_SZ"), QStringLiteral("/d"),
                                      QStringLiteral("C:\\Other\\other.exe"), QStringLiteral("/f")});
    QVERIFY(reg.waitForFinished(30000));
    QCOMPARE(reg.exitCode(), 0);
    QVERIFY(is_autostart_enabled());
    QVERIFY(set_autostart(false));
    QVERIFY(reg_query().isNull());
    QVERIFY(set_autostart(true));
    QCOMPARE(reg_query(), get_launch_command());
}

#else

namespace {
std::optional<standin::RegValue> run_value() { return standin::value(RUN_KEY_PATH, RUN_VALUE_NAME); }
}  // namespace

void TestRunValue::set_on_writes_the_command_with_its_nul()
{
    // The folder name holds a space, the case for which the quotes are needed.
    standin::state().module_file_name = QStringLiteral("D:\\Tools\\KOVA Clipvane\\clipvane.exe");
    QVERIFY(set_autostart(true));
    // REG_SZ data counts its terminating NUL.
    QCOMPARE(run_value(), std::optional(standin::RegValue{
                              RUN_REG_SZ, utf16(QStringLiteral("\"D:\\Tools\\KOVA Clipvane\\clipvane.exe\""))}));
    QVERIFY(is_autostart_enabled());
    // Opened keys are listed until they are closed, so an empty list shows that no handle was
    // leaked.
    QVERIFY(standin::state().open_keys.isEmpty());
}

// A copy started through short 8.3 names writes its long path; where Windows
// cannot lengthen the name, the one it reported stays.
void TestRunValue::launch_command_is_the_long_path_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("long_path");  // GetLongPathNameW's answer; empty: it fails
    QTest::addColumn<QString>("written");
    const QString installed = QStringLiteral("C:\\Users\\Aiko\\AppData\\Local\\Programs\\KOVA Clipvane\\clipvane.exe");
    QTest::newRow("short folder") << QStringLiteral("C:\\Users\\Aiko\\AppData\\Local\\Programs\\KOVA~GL2\\clipvane.exe")
                                  << installed << installed;
    QTest::newRow("short names throughout")
        << QStringLiteral("C:\\Users\\AIKO~1\\APPDATA\\Local\\PROGRA~1\\KOVACL~1\\CLIPVANE.EXE") << installed
        << installed;
    QTest::newRow("already long") << installed << installed << installed;
    QTest::newRow("lengthening fails") << QStringLiteral("\\\\server\\tools\\KOVA~1\\clipvane.exe") << QString()
                                       << QStringLiteral("\\\\server\\tools\\KOVA~1\\clipvane.exe");
}

void TestRunValue::launch_command_is_the_long_path()
{
    QFETCH(QString, module);
    QFETCH(QString, long_path);
    QFETCH(QString, written);
    auto &s = standin::state();
    s.module_file_name = module;
    s.long_path_names.insert(module, long_path);
    QVERIFY(set_autostart(true));
    QCOMPARE(run_value()->data, utf16(QLatin1Char('"') + written + QLatin1Char('"')));
    QVERIFY(standin::called(standin::Fn::GetLongPathNameW, {module}));
}

// One registry call fails at a time: reading turns it into off, writing into
// false with the value as it was, and every key opened is closed. Switching on
// also clears a disabled mark; a mark that cannot be cleared makes it false.
void TestRunValue::each_call_failing_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<bool>("read");          // is_autostart_enabled
    QTest::addColumn<bool>("set_on");        // set_autostart(true), from no value and a disabled mark
    QTest::addColumn<bool>("set_off");       // set_autostart(false), from a value
    QTest::addColumn<bool>("written");       // the value is there after set_autostart(true)
    QTest::addColumn<bool>("mark_cleared");  // and the mark is gone
    QTest::newRow("nothing fails") << "" << true << true << true << true << true;
    // Only reading is affected: switching on and off get their keys through RegCreateKeyExW, as
    // the row for that call shows.
    QTest::newRow("RegOpenKeyExW") << "RegOpenKeyExW" << false << true << true << true << true;
    QTest::newRow("RegQueryValueExW") << "RegQueryValueExW" << false << true << true << true << true;
    QTest::newRow("RegCreateKeyExW") << "RegCreateKeyExW" << true << false << false << false << false;
    // The mark stays when the value could not be written, so the value has to come first and the
    // mark only after it succeeded.
    QTest::newRow("RegSetValueExW") << "RegSetValueExW" << true << false << true << false << false;
    // Switching on answers false here although the value is written, because the disabled mark
    // remains and would keep Windows from starting it.
    QTest::newRow("RegDeleteValueW") << "RegDeleteValueW" << true << false << false << true << false;
    // A failed close does not undo the write, but the answer is no.
    QTest::newRow("RegCloseKey") << "RegCloseKey" << true << false << false << true << false;
}

void TestRunValue::each_call_failing()
{
    QFETCH(QString, call);
    QFETCH(bool, read);
    QFETCH(bool, set_on);
    QFETCH(bool, set_off);
    QFETCH(bool, written);
    QFETCH(bool, mark_cleared);
    auto &s = standin::state();
    const standin::RegValue other{RUN_REG_SZ, utf16(QStringLiteral("\"C:\\Other\\other.exe\""))};
    if (!call.isEmpty())
        s.failing.insert(call);

    write_value(other.type, other.data);
    QCOMPARE(is_autostart_enabled(), read);
    QCOMPARE(set_autostart(false), set_off);
    QCOMPARE(run_value().has_value(), !set_off && call != QLatin1String("RegCloseKey"));

    delete_value();
    write_at(STARTUP_APPROVED_KEY_PATH, RUN_VALUE_NAME, RUN_REG_BINARY, DISABLED_MARK);
    QCOMPARE(set_autostart(true), set_on);
    QCOMPARE(run_value().has_value(), written);
    if (written)
        QCOMPARE(run_value()->data, utf16(get_launch_command()));
    QCOMPARE(!read_at(STARTUP_APPROVED_KEY_PATH, RUN_VALUE_NAME), mark_cleared);
    QVERIFY2(s.open_keys.isEmpty(), qPrintable(standin::all_calls()));
}

// Another program can write the value between the size query and the read:
// asked again, up to four times, then it counts as off.
void TestRunValue::value_growing_between_calls_data()
{
    QTest::addColumn<int>("growths");
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("queries");
    // Each round takes two queries, one for the size and one for the data. One growth spoils the
    // first round and the second succeeds, giving 4. Three growths need all four rounds, giving 8;
    // with four the last round fails too, and the count stays at 8 however often the value grows.
    QTest::newRow("grows once") << 1 << true << 4;
    QTest::newRow("grows three times") << 3 << true << 8;
    QTest::newRow("grows four times") << 4 << false << 8;
    QTest::newRow("keeps growing") << 100 << false << 8;
}

void TestRunValue::value_growing_between_calls()
{
    QFETCH(int, growths);
    QFETCH(bool, on);
    QFETCH(int, queries);
    auto &s = standin::state();
    write_value(RUN_REG_SZ, utf16(QStringLiteral("x")));
    s.grow_after_size_queries = growths;
    s.growth = QByteArray("y\0", 2);
    QCOMPARE(is_autostart_enabled(), on);
    QCOMPARE(standin::calls_to(standin::Fn::RegQueryValueExW).size(), queries);
    QVERIFY(s.open_keys.isEmpty());
}

void TestRunValue::no_launch_command_is_no_value()
{
    auto &s = standin::state();
    s.module_file_name.clear();
    QVERIFY(!set_autostart(true));
    QVERIFY(!run_value());
    QVERIFY(!standin::called(standin::Fn::RegSetValueExW));
    QVERIFY(s.open_keys.isEmpty());
    QVERIFY(set_autostart(false));  // switching off needs no path
}

// A user whose Run key is gone: off, and switching on makes the key.
void TestRunValue::missing_run_key()
{
    standin::state().registry.clear();
    QVERIFY(!is_autostart_enabled());
    // Reading makes no key, and a key that did not open is neither read nor closed.
    QVERIFY(standin::state().registry.isEmpty());
    QVERIFY2(!standin::called(standin::Fn::RegQueryValueExW) && !standin::called(standin::Fn::RegCloseKey),
             qPrintable(standin::all_calls()));
    QVERIFY(set_autostart(false));
    QVERIFY(set_autostart(true));
    QVERIFY(is_autostart_enabled());
}

// Access to the marks' key denied: a mark that cannot be read may disable the
// value, and one that cannot be cleared still may.
void TestRunValue::mark_key_denied()
{
    auto &s = standin::state();
    // Fails by key path instead of by call name, so the same registry calls still work on the Run
    // key. Unlike a key that does not exist, which leaves the value on, a denied one makes it read
    // as off.
    s.failing_keys.insert(QString::fromWCharArray(STARTUP_APPROVED_KEY_PATH));
    write_value(RUN_REG_SZ, utf16(QStringLiteral("\"C:\\x.exe\"")));
    QVERIFY(!is_autostart_enabled());
    QVERIFY(!set_autostart(true));
    QCOMPARE(run_value()->data, utf16(get_launch_command()));  // the Run value itself is written
    QVERIFY(set_autostart(false));                             // switching off needs no mark
    QVERIFY(!run_value());
    QVERIFY(s.open_keys.isEmpty());
}

#endif

// Provides a main with a QCoreApplication, which applicationFilePath() needs, but no GUI. The moc
// output is included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestRunValue)
#include "tst_run_value.moc"
