// Capture of what another process puts on the clipboard, through Windows' own
// clipboard and the real change notification. The other process is
// clipvane_probe, built beside this test.
#include "app/clipvane.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

constexpr int LIMIT_MS = 30000;

QString probe_path()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QStringLiteral(CLIPVANE_PROBE_NAME);
}

bool run_probe(const QStringList &arguments)
{
    QProcess probe;
    probe.start(probe_path(), arguments);
    if (!probe.waitForFinished(LIMIT_MS)) {
        probe.kill();
        probe.waitForFinished();
        qWarning("probe %s did not finish", qPrintable(arguments.join(QLatin1Char(' '))));
        return false;
    }
    if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        qWarning("probe %s: status %d, %s", qPrintable(arguments.join(QLatin1Char(' '))), probe.exitCode(),
                 probe.readAllStandardOutput().constData());
        return false;
    }
    return true;
}

bool set_text(const QString &text) { return run_probe({QStringLiteral("set-text"), text}); }

}  // namespace

class TestCaptureFromOtherProcess : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void text_from_other_process();
    void marked_texts_data();
    void marked_texts();
    void image_from_other_process();

private:
    std::unique_ptr<Clipvane> controller;
    // Counted by a slot connected after the controller's: when it has grown,
    // the controller has handled that notification too.
    int notifications = 0;
};

void TestCaptureFromOtherProcess::initTestCase()
{
    QVERIFY2(QFile::exists(probe_path()), qPrintable(probe_path()));
    controller = std::make_unique<Clipvane>();
    QVERIFY2(controller->started(), "Ctrl+Shift+V is taken: is clipvane.exe running?");
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { ++notifications; });
}

void TestCaptureFromOtherProcess::init() { controller->clear_history(); }

void TestCaptureFromOtherProcess::cleanupTestCase() { controller.reset(); }

// WORKAROUND: Wine can notify twice for one set; each text must still be recorded once, in
// the order of the sets. Notifications arrive in order, so once the last text
// is at the front every earlier notification has been handled.
void TestCaptureFromOtherProcess::text_from_other_process()
{
    const QString first = QStringLiteral("from the probe: héllo 日本");
    const QString second = QStringLiteral("from the probe: second\ttext");
    const QString third = QStringLiteral("from the probe: 📋 third");
    QVERIFY(set_text(first));
    QTRY_COMPARE_WITH_TIMEOUT(controller->history.value(0), first, LIMIT_MS);
    QVERIFY(set_text(second));
    QTRY_COMPARE_WITH_TIMEOUT(controller->history.value(0), second, LIMIT_MS);
    QVERIFY(set_text(third));
    QTRY_COMPARE_WITH_TIMEOUT(controller->history.value(0), third, LIMIT_MS);
    QCOMPARE(controller->history, QStringList({third, second, first}));

    // The same text again moves to the front and stays a single entry.
    QVERIFY(set_text(first));
    QTRY_COMPARE_WITH_TIMEOUT(controller->history.value(0), first, LIMIT_MS);
    QVERIFY(set_text(third));
    QTRY_COMPARE_WITH_TIMEOUT(controller->history.value(0), third, LIMIT_MS);
    QCOMPARE(controller->history, QStringList({third, first, second}));
}

void TestCaptureFromOtherProcess::marked_texts_data()
{
    QTest::addColumn<QString>("marker");
    QTest::addColumn<bool>("recorded");
    QTest::newRow("ExcludeClipboardContentFromMonitorProcessing") << QStringLiteral("exclude") << false;
    QTest::newRow("Clipboard Viewer Ignore") << QStringLiteral("viewer-ignore") << false;
    QTest::newRow("CanIncludeInClipboardHistory 0") << QStringLiteral("history-0") << false;
    QTest::newRow("CanIncludeInClipboardHistory 1") << QStringLiteral("history-1") << true;
}

void TestCaptureFromOtherProcess::marked_texts()
{
    QFETCH(QString, marker);
    QFETCH(bool, recorded);
    const QString before = QStringLiteral("before ") + marker;
    const QString marked = QStringLiteral("marked ") + marker;
    const QString after = QStringLiteral("after ") + marker;
    QVERIFY(set_text(before));
    QTRY_COMPARE_WITH_TIMEOUT(controller->history.value(0), before, LIMIT_MS);
    // The notification only says that the clipboard changed: the controller
    // must have read the marked content before the next set replaces it.
    const int seen = notifications;
    QVERIFY(run_probe({QStringLiteral("set-secret"), marked, marker}));
    QTRY_VERIFY_WITH_TIMEOUT(notifications > seen, LIMIT_MS);
    QVERIFY(set_text(after));
    QTRY_COMPARE_WITH_TIMEOUT(controller->history.value(0), after, LIMIT_MS);
    QCOMPARE(controller->history, recorded ? QStringList({after, marked, before}) : QStringList({after, before}));
}

// With the "PNG" format beside the CF_DIB, as browsers put it; the pixels are
// the probe's gradient.
void TestCaptureFromOtherProcess::image_from_other_process()
{
    QVERIFY(run_probe({QStringLiteral("set-image"), QStringLiteral("40"), QStringLiteral("30"),
                       QStringLiteral("png")}));
    QTRY_COMPARE_WITH_TIMEOUT(controller->image_history.size(), qsizetype(1), LIMIT_MS);
    const QImage image = controller->image_history.first();
    QCOMPARE(image.size(), QSize(40, 30));
    QCOMPARE(QColor(image.pixel(0, 0)), QColor(0x80, 0, 0));
    QCOMPARE(QColor(image.pixel(39, 29)), QColor(0x80, 29 * 255 / 30, 39 * 255 / 40));
    QCOMPARE(controller->image_signatures.first(), Clipvane::image_signature(image));
    QVERIFY(controller->history.isEmpty());
}

QTEST_MAIN(TestCaptureFromOtherProcess)
#include "tst_capture_from_other_process.moc"
