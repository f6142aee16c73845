// Showing the popup and painting it for the first time with a full history:
// 10 images, 20 texts, 30 pins. The rows come in twins that differ only in the
// size of their content; each large case should cost about what its small twin does.
#include "app/clipvane.h"
#include "app/texts.h"
#include "history/pins_file.h"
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
#include <QTemporaryDir>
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
    void first_opening_many_pins_data() { show_many_pins_data(); }
    void first_opening_many_pins();
    void toggle_many_pins_data() { show_many_pins_data(); }
    void toggle_many_pins();
    void clear_many_pins_data() { show_many_pins_data(); }
    void clear_many_pins();
    void capture_many_pins_data() { show_many_pins_data(); }
    void capture_many_pins();
    void accessible_walk_many_pins_data() { show_many_pins_data(); }
    void accessible_walk_many_pins();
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
    // A controller holding pins pinned texts and the 20 recent ones, kept for the row.
    Clipvane &pins_for(int pins);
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

// Thousands of pins: the popup scrolls instead of growing past the screen, and
// only the rows in view are made; each row should cost about what "30 pins" does.
void BenchPopup::show_many_pins_data()
{
    QTest::addColumn<int>("pins");
    QTest::newRow("30 pins") << 30;
    QTest::newRow("1000 pins") << 1000;
    QTest::newRow("5000 pins") << 5000;
    QTest::newRow("10000 pins") << 10000;
}

Clipvane &BenchPopup::pins_for(int pins)
{
    const QString row = QStringLiteral("pins %1").arg(pins);
    if (fixture && fixture_row == row)
        return *fixture;
    Clipvane &c = fresh_fixture(row);
    for (int i = 0; i < pins; ++i)
        c.pinned << QStringLiteral("pinned text number %1 with a few words").arg(i);
    for (int i = 0; i < MAX_HISTORY; ++i)
        c.history << QStringLiteral("history text %1 with a few words").arg(i);
    return c;
}

void BenchPopup::show_many_pins()
{
    QFETCH(int, pins);
    Clipvane &c = pins_for(pins);
    QCursor::setPos(300, 200);
    QBENCHMARK {
        show_paint_hide(c);
    }
}

// The first opening of a popup: each iteration makes a new one (as start-up
// does) and shows it once, its window, its first polish and all.
void BenchPopup::first_opening_many_pins()
{
    QFETCH(int, pins);
    Clipvane &c = pins_for(pins);
    QCursor::setPos(300, 200);
    delete c.popup;
    c.popup = new ClipboardPopup(&c);
    QBENCHMARK {
        show_paint_hide(c);
        delete c.popup;
        c.popup = new ClipboardPopup(&c);
    }
}

namespace {
// The popup open and painted, as the user sees it before a click.
void open(Clipvane &c)
{
    c.popup->show_near_cursor();
    const QPixmap frame = c.popup->grab();
    Q_UNUSED(frame);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
}  // namespace

// A pin button clicked with the popup open: the pins file saved (here in a
// temporary folder), the popup rebuilt and painted. The same pin is unpinned
// and pinned again by turns.
void BenchPopup::toggle_many_pins()
{
    QFETCH(int, pins);
    QTemporaryDir dir;
    PINS_FILE = dir.filePath(QStringLiteral("pins.json"));
    Clipvane &c = pins_for(pins);
    QCursor::setPos(300, 200);
    open(c);
    const QString text = c.pinned.last();
    QBENCHMARK {
        c.toggle_pin(text);
        const QPixmap frame = c.popup->grab();
        Q_UNUSED(frame);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    if (!c.pinned.contains(text))
        c.toggle_pin(text);
    QCOMPARE(c.pinned.size(), pins);
    c.popup->hide();
    c.unsaved_pin_changes.clear();
    PINS_FILE.clear();
}

// The clear button clicked with the popup open; the 20 recent texts are put
// back before each click.
void BenchPopup::clear_many_pins()
{
    QFETCH(int, pins);
    Clipvane &c = pins_for(pins);
    QCursor::setPos(300, 200);
    const QStringList recent = c.history;
    open(c);
    QBENCHMARK {
        c.history = recent;
        c.clear_history();
        const QPixmap frame = c.popup->grab();
        Q_UNUSED(frame);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    c.popup->hide();
    c.history = recent;
}

// A text copied while thousands of texts are pinned: the capture looks it up
// among them, and the history among them as it is trimmed.
void BenchPopup::capture_many_pins()
{
    QFETCH(int, pins);
    Clipvane &c = pins_for(pins);
    QGuiApplication::clipboard()->setText(QStringLiteral("a text copied just now, pinned nowhere"));
    QCoreApplication::processEvents();
    c.on_clipboard_changed();
    QBENCHMARK {
        c.on_clipboard_changed();
    }
    QCOMPARE(c.history.first(), QStringLiteral("a text copied just now, pinned nowhere"));
    c.history.removeFirst();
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

// The popup opened at the pointer and a screen reader's walk of every node
// measured; after a first walk, unmeasured, when walked_before.
void walk_opened_popup(Clipvane &c, bool walked_before)
{
    QCursor::setPos(300, 200);
    c.popup->show_near_cursor();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QAccessibleInterface *root = QAccessible::queryAccessibleInterface(c.popup);
    QVERIFY(root);
    if (walked_before)
        read_tree(root);
    qsizetype copied = 0;
    QBENCHMARK {
        copied = read_tree(root);
    }
    QVERIFY(copied > 0);
    c.popup->hide();
}
}  // namespace

void BenchPopup::accessible_walk()
{
    QFETCH(qsizetype, text_length);
    walk_opened_popup(history_for(QString::fromLatin1(QTest::currentDataTag()), QSize(16, 16), text_length), false);
}

// The same walk with thousands of pins: it reads every row (and makes those
// not made yet the first time), so its cost grows with the rows; a walk after
// the first should cost what a walk of all rows cost when all were made at opening.
void BenchPopup::accessible_walk_many_pins()
{
    QFETCH(int, pins);
    walk_opened_popup(pins_for(pins), true);
}

QTEST_MAIN(BenchPopup)
#include "bench_popup.moc"
