#include "win/autostart.h"

#include <QtTest>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include "win/standin/standin.h"
#endif

namespace {

QByteArray utf16(const QString &text, bool with_nul = true)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), (text.size() + (with_nul ? 1 : 0)) * 2);
}

QByteArray number(quint64 value, int width)
{
    QByteArray bytes(width, '\0');
    for (int i = 0; i < width; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

}  // namespace

class TestRunValue : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void decoding_data();
    void decoding();
    void launch_command();
#ifdef Q_OS_WIN
    void init() { delete_value(); }
    void cleanupTestCase() { delete_value(); }
    void registry_data();
    void registry();
    void set_on_writes_quoted_path_readable_by_reg();
    void set_off_twice();
    void value_of_other_program_is_on_until_replaced();
#else
    void init() { standin::reset(); }
    void standin_failures_read_as_off();
#endif
private:
#ifdef Q_OS_WIN
    static void write_value(unsigned long type, const QByteArray &data);
    static void delete_value();
    static QString reg_query();
#endif
};

void TestRunValue::decoding_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("on");
    QTest::newRow("REG_SZ path") << int(RUN_REG_SZ) << utf16(QStringLiteral("\"C:\\x.exe\"")) << true;
    QTest::newRow("REG_SZ one character") << int(RUN_REG_SZ) << utf16(QStringLiteral("x")) << true;
    QTest::newRow("REG_SZ without terminating NUL") << int(RUN_REG_SZ) << utf16(QStringLiteral("x"), false) << true;
    QTest::newRow("REG_SZ empty string") << int(RUN_REG_SZ) << utf16(QString()) << false;
    QTest::newRow("REG_SZ no data") << int(RUN_REG_SZ) << QByteArray() << false;
    QTest::newRow("REG_SZ NUL then text") << int(RUN_REG_SZ) << (utf16(QString()) + utf16(QStringLiteral("x")))
                                          << false;
    QTest::newRow("REG_SZ one odd byte") << int(RUN_REG_SZ) << QByteArray("x", 1) << false;
    QTest::newRow("REG_EXPAND_SZ not expanded") << int(RUN_REG_EXPAND_SZ) << utf16(QStringLiteral("%NOPE%"))
                                                << true;
    QTest::newRow("REG_EXPAND_SZ empty") << int(RUN_REG_EXPAND_SZ) << utf16(QString()) << false;
    QTest::newRow("REG_DWORD 0") << int(RUN_REG_DWORD) << number(0, 4) << false;
    QTest::newRow("REG_DWORD 1") << int(RUN_REG_DWORD) << number(1, 4) << true;
    QTest::newRow("REG_DWORD high byte") << int(RUN_REG_DWORD) << number(0x01000000, 4) << true;
    QTest::newRow("REG_DWORD no data") << int(RUN_REG_DWORD) << QByteArray() << false;
    QTest::newRow("REG_QWORD 0") << int(RUN_REG_QWORD) << number(0, 8) << false;
    QTest::newRow("REG_QWORD high word") << int(RUN_REG_QWORD) << number(quint64(1) << 40, 8) << true;
    QTest::newRow("REG_QWORD no data") << int(RUN_REG_QWORD) << QByteArray() << false;
    QTest::newRow("REG_BINARY zero length") << int(RUN_REG_BINARY) << QByteArray() << false;
    QTest::newRow("REG_BINARY one zero byte") << int(RUN_REG_BINARY) << QByteArray(1, '\0') << true;
    QTest::newRow("REG_MULTI_SZ") << 7 << utf16(QString()) << true;
    QTest::newRow("REG_NONE empty") << 0 << QByteArray() << false;
}

void TestRunValue::decoding()
{
    QFETCH(int, type);
    QFETCH(QByteArray, data);
    QFETCH(bool, on);
    QCOMPARE(run_value_is_on(static_cast<unsigned long>(type), data), on);
}

void TestRunValue::launch_command()
{
    const QString command = get_launch_command();
    QVERIFY2(command.startsWith(QLatin1Char('"')) && command.endsWith(QLatin1Char('"')), qPrintable(command));
    const QString path = command.mid(1, command.size() - 2);
    QVERIFY(!path.contains(QLatin1Char('"')));
    QVERIFY(!path.contains(QLatin1Char('/')));
    QVERIFY(path.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive));
#ifdef Q_OS_WIN
    // Absolute, and the very executable running.
    QVERIFY(path.size() > 3 && path[1] == QLatin1Char(':') && path[2] == QLatin1Char('\\'));
    QCOMPARE(QDir::fromNativeSeparators(path).toLower(), QCoreApplication::applicationFilePath().toLower());
#endif
}

#ifdef Q_OS_WIN

void TestRunValue::write_value(unsigned long type, const QByteArray &data)
{
    HKEY key = nullptr;
    QCOMPARE(RegCreateKeyExW(HKEY_CURRENT_USER, RUN_KEY_PATH, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
             ERROR_SUCCESS);
    QCOMPARE(RegSetValueExW(key, RUN_VALUE_NAME, 0, type, reinterpret_cast<const BYTE *>(data.constData()),
                            static_cast<DWORD>(data.size())),
             ERROR_SUCCESS);
    RegCloseKey(key);
}

void TestRunValue::delete_value()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY_PATH, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, RUN_VALUE_NAME);
        RegCloseKey(key);
    }
}

// What Windows' own reg tool sees: the data column of the value, or null when absent.
QString TestRunValue::reg_query()
{
    QProcess reg;
    reg.start(QStringLiteral("reg"), {QStringLiteral("query"),
                                      QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
                                      QStringLiteral("/v"), QStringLiteral("KOVA Clipvane")});
    if (!reg.waitForFinished(30000) || reg.exitCode() != 0)
        return QString();
    for (const QString &line : QString::fromLocal8Bit(reg.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("KOVA Clipvane"))) {
            const qsizetype at = trimmed.indexOf(QLatin1String("REG_"));
            const qsizetype data = trimmed.indexOf(QLatin1Char(' '), at);
            return data < 0 ? QStringLiteral("") : trimmed.mid(data).trimmed();
        }
    }
    return QString();
}

void TestRunValue::registry_data()
{
    decoding_data();
}

// The same table, now through the real registry.
void TestRunValue::registry()
{
    QFETCH(int, type);
    QFETCH(QByteArray, data);
    QFETCH(bool, on);
    write_value(static_cast<unsigned long>(type), data);
    QCOMPARE(is_autostart_enabled(), on);
}

void TestRunValue::set_on_writes_quoted_path_readable_by_reg()
{
    QVERIFY(!is_autostart_enabled());
    QVERIFY(reg_query().isNull());
    QVERIFY(set_autostart(true));
    QVERIFY(is_autostart_enabled());
    QCOMPARE(reg_query(), get_launch_command());

    write_value(RUN_REG_SZ, utf16(QString()));  // empty data reads as off
    QVERIFY(!is_autostart_enabled());
    QVERIFY(set_autostart(true));
    QCOMPARE(reg_query(), get_launch_command());
}

void TestRunValue::set_off_twice()
{
    QVERIFY(set_autostart(true));
    QVERIFY(set_autostart(false));
    QVERIFY(!is_autostart_enabled());
    QVERIFY(reg_query().isNull());
    QVERIFY(set_autostart(false));  // nothing left to delete still counts
    QVERIFY(!is_autostart_enabled());
}

void TestRunValue::value_of_other_program_is_on_until_replaced()
{
    QProcess reg;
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

void TestRunValue::standin_failures_read_as_off()
{
    auto &s = standin::state();
    s.run_value = standin::RunValue{RUN_REG_SZ, utf16(QStringLiteral("x"))};
    QVERIFY(is_autostart_enabled());
    s.run_key_open_fails = true;
    QVERIFY(!is_autostart_enabled());
    QVERIFY(!set_autostart(false));
    s.run_key_open_fails = false;
    s.run_value_write_fails = true;
    QVERIFY(!set_autostart(false));
    QVERIFY(s.run_value.has_value());
    s.run_value_write_fails = false;
    s.run_key_close_fails = true;
    QVERIFY(!set_autostart(false));
    s.run_key_close_fails = false;
    // Every path closes the key it opened.
    QCOMPARE(standin::call_names().count(QStringLiteral("RegCloseKey")),
             standin::call_names().count(QStringLiteral("RegQueryValueExW"))
                 + standin::call_names().count(QStringLiteral("RegDeleteValueW")));
}

#endif

QTEST_GUILESS_MAIN(TestRunValue)
#include "tst_run_value.moc"
