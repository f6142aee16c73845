// Showing the popup and painting it for the first time with a full history:
// 10 images, 20 texts, 30 pins. The rows come in twins that differ only in the
// size of their content; each large case should cost about what its small twin does.
#include "app/clipvane.h"
#include "app/texts.h"
#include "popup/clipboard_popup.h"
#ifndef Q_OS_WIN
#include "win/standin/standin.h"
#endif

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QImage>
#include <QHelpEvent>
#include <QPixmap>
#include <QPushButton>
#include <QToolTip>
#include <QtTest>

#include <memory>
#include <string>

class BenchPopup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { choose_language(false); }
    void show_and_first_paint_data();
    void show_and_first_paint();
    void show_many_pins_data();
    void show_many_pins();
    void hover_tooltip_data();
    void hover_tooltip();
    void accessible_walk_data();
    void accessible_walk();
    void cleanupTestCase() { fixture.reset(); }

private:
    // QtTest runs a benchmark function again and again while it settles on the
    // iteration count: the history of a row is made once, not on every run.
    Clipvane &history_for(const QString &row, QSize image_size, qsizetype text_length);
    // A new controller for the row, on a fresh platform, its capture disconnected.
    Clipvane &fresh_fixture(const QString &row);
    QString fixture_row;
    std::unique_ptr<Clipvane> fixture;
};

namespace {
// One showing of the popup as the user meets it: shown, painted, hidden, its
// old rows released.
void show_paint_hide(Clipvane &c)
{
    c.popup->show_near_cursor();
    const QPixmap frame = c.popup->grab();
    Q_UNUSED(frame);
    c.popup->hide();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
}  // namespace

Clipvane &BenchPopup::fresh_fixture(const QString &row)
{
    fixture.reset();
#ifndef Q_OS_WIN
    standin::reset();
#endif
    fixture = std::make_unique<Clipvane>();
    fixture_row = row;
    QObject::disconnect(QGuiApplication::clipboard(), nullptr, fixture.get(), nullptr);
    return *fixture;
}

Clipvane &BenchPopup::history_for(const QString &row, QSize image_size, qsizetype text_length)
{
    if (fixture && fixture_row == row)
        return *fixture;
    Clipvane &c = fresh_fixture(row);

    // Added the way capture adds them, so thumbnails are made here and not measured.
    for (int i = 0; i < MAX_IMAGE_HISTORY; ++i) {
        QImage image(image_size, QImage::Format_ARGB32);
        image.fill(qRgb(25 * i, 100, 255 - 25 * i));
        c.add_image_to_history(image);
    }
    for (int i = 0; i < 30; ++i)
        c.pinned << QStringLiteral("pinned text %1 with a few words").arg(i);
    for (int i = 0; i < MAX_HISTORY; ++i) {
        QString text(text_length, QLatin1Char('x'));
        const QString head = QStringLiteral("history text %1 ").arg(i);
        text.replace(0, head.size(), head);
        c.history << text;
    }
    return c;
}

void BenchPopup::show_and_first_paint_data()
{
    QTest::addColumn<QSize>("image_size");
    QTest::addColumn<qsizetype>("text_length");
    // Past 72 characters, so that the short twin's rows show the same cut label.
    const qsizetype short_text = 100;
    const qsizetype ten_mb = 10 * 1024 * 1024;
    QTest::newRow("images 3840x2160") << QSize(3840, 2160) << short_text;
    QTest::newRow("images 16x16") << QSize(16, 16) << short_text;
    QTest::newRow("texts 10 MB") << QSize(16, 16) << ten_mb;
    QTest::newRow("texts short") << QSize(16, 16) << short_text;
}

void BenchPopup::show_and_first_paint()
{
    QFETCH(QSize, image_size);
    QFETCH(qsizetype, text_length);
    Clipvane &c = history_for(QString::fromLatin1(QTest::currentDataTag()), image_size, text_length);
    QCOMPARE(c.image_history.size(), MAX_IMAGE_HISTORY);
    QCOMPARE(c.history.size(), MAX_HISTORY);
    QCursor::setPos(300, 200);

    QBENCHMARK {
        show_paint_hide(c);
    }
    QCOMPARE(c.popup->visible_items.size(), 50);
}

// Hundreds of pins: the popup scrolls instead of growing past the screen,
// but every row is still built on each show.
void BenchPopup::show_many_pins_data()
{
    QTest::addColumn<int>("pins");
    QTest::newRow("30 pins") << 30;
    QTest::newRow("1000 pins") << 1000;
}

void BenchPopup::show_many_pins()
{
    QFETCH(int, pins);
    const QString row = QStringLiteral("pins %1").arg(pins);
    if (!fixture || fixture_row != row) {
        Clipvane &fresh = fresh_fixture(row);
        for (int i = 0; i < pins; ++i)
            fresh.pinned << QStringLiteral("pinned text number %1 with a few words").arg(i);
    }
    Clipvane &c = *fixture;
    QCursor::setPos(300, 200);
    QBENCHMARK {
        show_paint_hide(c);
    }
}

// The pointer resting on a row: the tooltip of its text is shown, where none was
// (Qt makes its tooltip window anew each time one is needed after the last has
// gone), then taken away again. Its cost must not grow with the text: a tooltip
// shows no more than a screen can hold.
void BenchPopup::hover_tooltip_data()
{
    QTest::addColumn<qsizetype>("text_length");
    QTest::addColumn<bool>("lines");
    QTest::newRow("short") << qsizetype(100) << false;
    QTest::newRow("1 MB, one line") << qsizetype(1024 * 1024) << false;
    QTest::newRow("10 MB, one line") << qsizetype(10 * 1024 * 1024) << false;
    QTest::newRow("10 MB, lines of 80") << qsizetype(10 * 1024 * 1024) << true;
}

void BenchPopup::hover_tooltip()
{
    QFETCH(qsizetype, text_length);
    QFETCH(bool, lines);
    Clipvane &c = fresh_fixture(QString());
    QString text(text_length, QLatin1Char('w'));
    if (lines)
        for (qsizetype i = 80; i < text.size(); i += 81)
            text[i] = QLatin1Char('\n');
    c.history << text;
    QCursor::setPos(300, 200);
    c.popup->show_near_cursor();
    QPushButton *row = nullptr;
    for (QPushButton *button : c.popup->findChildren<QPushButton *>())
        if (button->toolTip() == text)
            row = button;
    QVERIFY(row);
    const QPoint at = row->rect().center();
    bool shown = true;
    QBENCHMARK {
        QHelpEvent help(QEvent::ToolTip, at, row->mapToGlobal(at));
        QApplication::sendEvent(row, &help);
        shown = shown && QToolTip::isVisible();
        // As Qt ends a tooltip once the pointer has left: its window goes.
        QToolTip::hideText();
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->inherits("QTipLabel"))
                delete window;
        QCoreApplication::processEvents();
    }
    QVERIFY(shown);
}

// A screen reader's client reading the open popup: the role, name and
// description of every node it reaches, each string copied out as UI
// Automation copies it for the client. With 20 texts of 10 MB it should cost
// what it costs with short ones: no description holds a whole text.
void BenchPopup::accessible_walk_data()
{
    QTest::addColumn<qsizetype>("text_length");
    QTest::newRow("texts 10 MB") << qsizetype(10 * 1024 * 1024);
    QTest::newRow("texts short") << qsizetype(100);
}

namespace {
qsizetype read_tree(QAccessibleInterface *node)
{
    qsizetype copied = 0;
    for (QAccessible::Text kind : {QAccessible::Name, QAccessible::Description}) {
        const QString text = node->text(kind);
        const std::u16string out(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size()));
        copied += qsizetype(out.size());
    }
    copied += node->role();
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface *child = node->child(i);
        if (child && !child->state().invisible)
            copied += read_tree(child);
    }
    return copied;
}
}  // namespace

void BenchPopup::accessible_walk()
{
    QFETCH(qsizetype, text_length);
    Clipvane &c = history_for(QString::fromLatin1(QTest::currentDataTag()), QSize(16, 16), text_length);
    QCursor::setPos(300, 200);
    c.popup->show_near_cursor();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QAccessibleInterface *root = QAccessible::queryAccessibleInterface(c.popup);
    QVERIFY(root);
    qsizetype copied = 0;
    QBENCHMARK {
        copied = read_tree(root);
    }
    QVERIFY(copied > 0);
    c.popup->hide();
}

QTEST_MAIN(BenchPopup)
#include "bench_popup.moc"
