/*
 * Drives the clipboard popup through a controller and checks its content, size, place, keys,
 * tooltips and accessible tree. The helpers at the top read the popup back from its layout as
 * plain strings and row pointers, so a test compares what is on screen rather than internal state.
 * Most tests come as a pair: the _data slot fills a table and the test of the same name runs once
 * for each row. Text rows are made when first asked for, and replaced widgets linger until their
 * deferred deletion, so the order of reading, rebuilding and flushing matters throughout. The
 * screens are described in a file before the application object exists, and the placement tests
 * rely on their sizes.
 */
#include "popup/clipboard_popup.h"
#include "popup/elided_button.h"
#include "popup/preview.h"
#include "popup/text_rows.h"
#include "popup/thumbnails.h"
#include "history/pins_file.h"
#include "test_support.h"
#include "url_catcher.h"

#include <QAccessible>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QTemporaryFile>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

using support::DrivenController;
using support::TemporaryPins;

namespace {

// Sets the interface language for one scope. The destructor goes back to English even when a
// failed check returns early, so a Japanese row cannot leak into the next test. Declare it before
// the controller: the popup is then built in that language and destroyed before the language
// changes back.
struct Language {
    explicit Language(bool japanese) { choose_language(japanese); }
    ~Language() { choose_language(false); }
};

// Borrowed pointers to the parts of one text row and the section that holds them. The popup owns
// the widgets, so a Row must not be used once a rebuild's deferred deletions have run.
struct Row {
    QPushButton *text = nullptr;
    QPushButton *pin = nullptr;
    TextRows *section = nullptr;
};

// Gives a widget as its kind and text, the form the expected lists are written in. Anything that
// is neither a label nor a push button appears by its class name, and a null pointer as "null", so
// an unexpected item shows up in the failure message.
QString describe(QWidget *w)
{
    if (auto *label = qobject_cast<QLabel *>(w))
        return QStringLiteral("label ") + label->text();
    if (auto *button = qobject_cast<QPushButton *>(w))
        return QStringLiteral("button ") + button->text();
    return QString::fromLatin1(w ? w->metaObject()->className() : "null");
}

// The widget that holds the rows (inside the popup's scroll area), and its layout.
QWidget *content_of(QWidget *popup) { return popup->findChild<QScrollArea *>()->widget(); }
// Needs a popup whose scroll area already holds its content widget; neither step of the lookup
// tests for null.
QLayout *main_layout(QWidget *popup) { return content_of(popup)->layout(); }

// The main layout from top to bottom: "label …", "button …", "row <text> | <pin>"
// for each row of a section (made by asking for it, as a screen reader reaching
// it does), "grid <count>".
QStringList structure(QWidget *popup)
{
    // The list describes the layout alone. Widgets that a rebuild took out of it, but that are not
    // yet deleted, do not appear.
    QStringList out;
    QLayout *main = main_layout(popup);
    for (int i = 0; i < main->count(); ++i) {
        QLayoutItem *item = main->itemAt(i);
        // Sections have to be tested before plain widgets: a TextRows is a widget too, and the
        // next branch would describe it by its class name instead of listing its rows.
        if (auto *section = qobject_cast<TextRows *>(item->widget())) {
            for (int r = 0; r < section->count(); ++r)
                out << QStringLiteral("row ") + section->row(r).first->text() + QStringLiteral(" | ")
                           + section->row(r).second->text();
        } else if (QWidget *w = item->widget()) {
            out << describe(w);
        } else if (auto *grid = qobject_cast<QGridLayout *>(item->layout())) {
            // The number is the count of items in the grid, so ten images in three lines read
            // "grid 10".
            out << QStringLiteral("grid %1").arg(grid->count());
        } else {
            // Spacers and other nested layouts land here, so an item nobody expected still makes
            // the comparison fail.
            out << QStringLiteral("other");
        }
    }
    return out;
}

// Every text row, made now where it was not yet.
QList<Row> rows(QWidget *popup)
{
    // Rows come in layout order across the sections, so an index here is the row's number on
    // screen less one. With three pins and five recent texts, rows(popup)[4] is row 5, the second
    // recent text.
    QList<Row> out;
    QLayout *main = main_layout(popup);
    for (int i = 0; i < main->count(); ++i)
        if (auto *section = qobject_cast<TextRows *>(main->itemAt(i)->widget()))
            for (int r = 0; r < section->count(); ++r)
                out << Row{section->row(r).first, section->row(r).second, section};
    return out;
}

// The text rows made so far.
int made_rows(QWidget *popup)
{
    // Asks is_made() and not row(), because row() would make the very row being counted.
    int n = 0;
    for (TextRows *section : content_of(popup)->findChildren<TextRows *>(Qt::FindDirectChildrenOnly))
        for (int r = 0; r < section->count(); ++r)
            n += section->is_made(r) ? 1 : 0;
    return n;
}

// Returns the first grid in the main layout, or null when there is none, as when the popup shows
// no images.
QGridLayout *grid(QWidget *popup)
{
    QLayout *main = main_layout(popup);
    for (int i = 0; i < main->count(); ++i)
        if (auto *g = qobject_cast<QGridLayout *>(main->itemAt(i)->layout()))
            return g;
    return nullptr;
}

// Finds a label or button by its exact text among the direct items of the main layout. The buttons
// of text rows lie inside their section and are not found here. Null means no match, so callers
// check the result before using it.
template <typename T>
T *widget_in_main_layout(QWidget *popup, const QString &text)
{
    QLayout *main = main_layout(popup);
    for (int i = 0; i < main->count(); ++i) {
        auto *w = qobject_cast<T *>(main->itemAt(i)->widget());
        if (w && w->text() == text)
            return w;
    }
    return nullptr;
}

// The popup's labels and buttons, those waiting for their deferred deletion too.
qsizetype row_widgets(QWidget *popup)
{
    // findChildren() searches the whole tree, whatever the layouts hold. Set against
    // widgets_in_layouts(), the surplus is what a rebuild has replaced but not yet deleted.
    return popup->findChildren<QLabel *>().size() + popup->findChildren<QAbstractButton *>().size();
}

// The widgets of the content: those in its layout, and the buttons of the rows made.
int widgets_in_layouts(QWidget *popup)
{
    // Counts without making rows: a made row adds two, its text button and its pin button, and an
    // unmade one adds nothing. A heading, a section with three made rows and a grid of one image
    // give 1 + 6 + 1 = 8.
    int n = 0;
    QLayout *main = main_layout(popup);
    for (int i = 0; i < main->count(); ++i) {
        QLayoutItem *item = main->itemAt(i);
        if (auto *section = qobject_cast<TextRows *>(item->widget())) {
            for (int r = 0; r < section->count(); ++r)
                n += section->is_made(r) ? 2 : 0;
        } else if (item->widget()) {
            ++n;
        } else if (QLayout *nested = item->layout()) {
            n += nested->count();
        }
    }
    return n;
}

// Carries out pending deleteLater() deletions now, without going back to an event loop. Plain
// pointers to such widgets dangle afterwards; a QPointer turns null.
void release_deferred() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// A style sheet as its rules in order, each "selector" (empty for bare
// declarations) with its declarations; white space between them does not count.
using Rules = QList<QPair<QString, QStringList>>;
// Trims each declaration and puts the semicolon back, so a last declaration written without one
// compares equal to one written with it: "padding: 4px;  color: red" gives "padding: 4px;" and
// "color: red;". White space inside a declaration still counts.
QStringList declarations(const QString &body)
{
    QStringList out;
    for (const QString &d : body.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!d.trimmed().isEmpty())
            out << d.trimmed() + QLatin1Char(';');
    return out;
}
// Splits a flat sheet at its braces; nested blocks are not handled. Order is kept, so two sheets
// with the same rules in another order are unequal.
Rules rules(const QString &sheet)
{
    // A sheet without braces applies to the widget itself, so it becomes one rule with an empty
    // selector. An empty sheet gives that one rule with no declarations.
    if (!sheet.contains(QLatin1Char('{')))
        return {{QString(), declarations(sheet)}};
    Rules out;
    for (const QString &rule : sheet.split(QLatin1Char('}'), Qt::SkipEmptyParts)) {
        // The piece after the last closing brace is often just a line end, which must not count as
        // a rule.
        if (rule.trimmed().isEmpty())
            continue;
        // section(…, 0, 0) is the part before the first opening brace and section(…, 1) the part
        // after it, the closing brace having gone with the split.
        out << qMakePair(rule.section(QLatin1Char('{'), 0, 0).trimmed(),
                         declarations(rule.section(QLatin1Char('{'), 1)));
    }
    return out;
}

// Reads the middle pixel by the image's own width and height, which are in device pixels, so the
// point is the centre at any scaling. The tests use images of one colour, for which a single pixel
// is enough to tell them apart.
QRgb centre_colour(const QIcon &icon, QSize size)
{
    const QImage image = icon.pixmap(size).toImage();
    return image.pixel(image.width() / 2, image.height() / 2);
}


// Replaces both text lists with three pins and five recent texts, eight rows in all: keys 1 to 3
// are pins, 4 to 8 recent texts, and 9 has no row. The popup shows them after its next rebuild or
// opening.
void fill_pins_and_recent(Clipvane &c)
{
    c.pinned = QStringList{QStringLiteral("pin 1"), QStringLiteral("pin 2"), QStringLiteral("pin 3")};
    c.history = QStringList{QStringLiteral("recent 1"), QStringLiteral("recent 2"), QStringLiteral("recent 3"),
                            QStringLiteral("recent 4"), QStringLiteral("recent 5")};
}


// Qt's role as a screen reader's client reads it.
QString role_name(QAccessible::Role role)
{
    // A role outside the list comes out as its number, so a mismatch in the tree test says which
    // role was met.
    switch (role) {
    case QAccessible::Client: return QStringLiteral("client");
    case QAccessible::StaticText: return QStringLiteral("text");
    case QAccessible::Button: return QStringLiteral("button");
    case QAccessible::ScrollBar: return QStringLiteral("scroll bar");
    default: return QStringLiteral("role %1").arg(int(role));
    }
}

// Every node a client reaches from the popup, parents before children, in the
// order Qt's UI Automation bridge hands them out: it passes over hidden ones
// (such as the rows of the last opening, until their deferred deletion).
QList<QAccessibleInterface *> reachable(QAccessibleInterface *node)
{
    // The node itself comes first, then each child's subtree in turn. The node must not be null.
    QList<QAccessibleInterface *> out{node};
    for (int i = 0; i < node->childCount(); ++i) {
        // Leaving out a hidden child leaves out all that lies below it, since the walk does not go
        // into it.
        QAccessibleInterface *child = node->child(i);
        if (child && child->isValid() && !child->state().invisible)
            out << reachable(child);
    }
    return out;
}

// Qt keeps the returned interface in its own cache and owns it, so callers must not delete it. It
// is of use as long as the object lives.
QAccessibleInterface *accessible(QObject *object) { return QAccessible::queryAccessibleInterface(object); }
}  // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the table of the slot it is named after. Each test builds its own controller on the
// stack, so nothing but the platform state, the language, the clipboard and the pointer can carry
// over from one to the next.
class TestPopup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { choose_language(false); }
    // Runs before every row of every table, not just once for each test function.
    void init()
    {
        support::reset_platform();
        // A fixed point near the top left of the primary screen: a popup that fits opens 12 px
        // right of it and below it, at (112, 112). Tests that need another screen or edge move the
        // pointer themselves before showing the popup.
        QCursor::setPos(100, 100);
    }
    // The tooltip belongs to the application and not to a popup, so it is told to go after each
    // test; a later test that waits for a tooltip must not find an earlier one.
    void cleanup() { QToolTip::hideText(); }

    void window_settings();
    void empty_history_data();
    void empty_history();
    void images_only();
    void image_grid_data();
    void image_grid();
    void thumbnail_sizes_data();
    void thumbnail_sizes();
    void thumbnails_for_the_sharpest_screen();
    void thumbnails_made_again_for_another_ratio();
    void sections_and_rows_data();
    void sections_and_rows();
    void rows_numbered_past_nine();
    void wide_previews_elided_at_the_width_data();
    void wide_previews_elided_at_the_width();
    void content_that_fits_is_not_capped();
    void taller_than_the_screen_scrolls_data();
    void taller_than_the_screen_scrolls();
    void scrolled_popup_keys();
    void rows_made_as_they_come_into_view();
    void style_sheets();
    void preview_data();
    void preview();
    void markup_tooltip_shown_as_text();
    void screenful_data();
    void screenful();
    void tooltip_shows_a_screenful_data();
    void tooltip_shows_a_screenful();
    void tooltip_lines_fit_the_screen_data();
    void tooltip_lines_fit_the_screen();
    void line_ends_data();
    void line_ends();
    void accessible_tree_data();
    void accessible_tree();
    void accessible_description_data();
    void accessible_description();
    void accessible_press_data();
    void accessible_press();
    void credit_button_opens_maker_page();
    void key_handling_data();
    void key_handling();
    void digit_is_the_key_pressed_data();
    void digit_is_the_key_pressed();
    void keys_follow_rows_on_screen();
    void click_rebuilds_at_once_data();
    void click_rebuilds_at_once();
    void rebuild_while_open_keeps_the_scroll_position_data();
    void rebuild_while_open_keeps_the_scroll_position();
    void minimised_keeps_its_rows();
    void focus_loss_hides_data();
    void focus_loss_hides();
    void placement_data();
    void placement();
    void shows_on_pointer_screen_data();
    void shows_on_pointer_screen();
    void show_again_rebuilds_at_pointer();
    void width_asked_for_on_a_narrow_screen();
    void no_screen_is_no_fault();
};

// Checks the window's fixed properties first, then the two ends of its width range, and last that
// closing does not destroy it.
void TestPopup::window_settings()
{
    DrivenController d;
    ClipboardPopup *popup = d.controller.popup;
    QCOMPARE(popup->windowTitle(), QStringLiteral("KOVA Clipvane"));
    QVERIFY(!popup->parent());
    QCOMPARE(popup->windowType(), Qt::Tool);
    QVERIFY(popup->windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(popup->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!popup->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(popup->minimumWidth(), 460);
    QCOMPARE(popup->maximumWidth(), 680);
    auto *layout = qobject_cast<QVBoxLayout *>(main_layout(popup));
    QVERIFY(layout);
    QCOMPARE(layout->contentsMargins(), QMargins(10, 10, 10, 10));
    QCOMPARE(layout->spacing(), 5);
    // Building the controller makes the popup but must not show it.
    QVERIFY(!popup->isVisible());

    // Narrow content takes the minimum width; wide content stops at the maximum.
    popup->show_near_cursor();
    // No text has been added here, so what the content asks for is less than the minimum, and the
    // width comes from the lower bound.
    QCOMPARE(popup->width(), 460);
    popup->hide();
    d.controller.history = QStringList{QString(72, QChar(0xFF37))};  // full-width W
    popup->show_near_cursor();
    // Makes sure the row really asks for more than 680 px; if it did not, the next check would say
    // nothing about the maximum.
    QVERIFY(rows(popup)[0].text->sizeHint().width() > 680);
    QCOMPARE(popup->width(), 680);

    // Closing only hides: the window lives on.
    QPointer<ClipboardPopup> guard(popup);
    QVERIFY(popup->close());
    QVERIFY(!popup->isVisible());
    // A window set to delete itself on close would post a deferred deletion. Running those
    // deletions before reading the guard is what would bring it to light.
    release_deferred();
    QVERIFY(guard);
}

void TestPopup::empty_history_data()
{
    QTest::addColumn<bool>("japanese");
    QTest::addColumn<QString>("text");
    QTest::newRow("English") << false << QStringLiteral("Clipboard history is empty");
    QTest::newRow("Japanese") << true << QStringLiteral("コピー履歴はありません");
}

// With no pins, texts or images the popup holds a single centred label, and neither the clear
// button nor the credit button.
void TestPopup::empty_history()
{
    QFETCH(bool, japanese);
    QFETCH(QString, text);
    Language language(japanese);
    DrivenController d;
    // The message appears when every list is empty, so the pins are cleared as well before
    // showing.
    d.controller.pinned.clear();
    d.controller.popup->show_near_cursor();
    // The search for push buttons at the end also sees widgets that wait for deletion, so those
    // have to go first.
    release_deferred();
    QCOMPARE(structure(d.controller.popup), QStringList{QStringLiteral("label ") + text});
    auto *label = widget_in_main_layout<QLabel>(d.controller.popup, text);
    QVERIFY(label);
    QCOMPARE(label->alignment(), Qt::AlignCenter);
    QCOMPARE(rules(label->styleSheet()), Rules({{QString(), {"padding: 18px;"}}}));
    QVERIFY(d.controller.popup->findChildren<QPushButton *>().isEmpty());
}

// Without text rows the headings for pins and history are left out, while the clear and credit
// buttons stay, because there is something to clear.
void TestPopup::images_only()
{
    DrivenController d;
    d.controller.add_image_to_history(support::solid_image(20, 20, qRgb(200, 0, 0)));
    d.controller.add_image_to_history(support::solid_image(20, 20, qRgb(0, 200, 0)));
    d.controller.popup->rebuild();
    QCOMPARE(structure(d.controller.popup),
             QStringList({"label 📷 Image history (2)", "grid 2", "button Clear clipboard history",
                          "button Produced by KOVA TALO"}));
}

// The headings count ten images, the number the test adds; change both together.
void TestPopup::image_grid_data()
{
    QTest::addColumn<bool>("japanese");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("third_tooltip");
    QTest::newRow("English") << false << QStringLiteral("📷 Image history (10)") << QStringLiteral("Paste image 3");
    QTest::newRow("Japanese") << true << QStringLiteral("📷 画像履歴 (10)") << QStringLiteral("画像 3 を貼り付け");
}

// Ten images of different colours show that order, position, tooltip and click agree for each
// thumbnail.
void TestPopup::image_grid()
{
    QFETCH(bool, japanese);
    QFETCH(QString, heading);
    QFETCH(QString, third_tooltip);
    Language language(japanese);
    DrivenController d;
    auto &c = d.controller;
    QList<QRgb> colours;
    for (int i = 0; i < 10; ++i) {
        // New images go to the front of the history, so the colours are prepended to match. After
        // the loop colours[0] belongs to i = 9, (180, 75, 100), and colours[9] to i = 0, (0, 255,
        // 100).
        colours.prepend(qRgb(20 * i, 255 - 20 * i, 100));
        c.add_image_to_history(support::solid_image(40, 30, colours.first()));
    }
    c.popup->show_near_cursor();
    QVERIFY(widget_in_main_layout<QLabel>(c.popup, heading));
    QGridLayout *g = grid(c.popup);
    QVERIFY(g);
    QCOMPARE(g->spacing(), 6);
    QCOMPARE(g->count(), 10);
    QCOMPARE(g->rowCount(), 3);
    // Twelve places are three full lines of four. The first ten hold a button and the last two
    // must be empty, which pins down both the filling order and the number of columns.
    for (int i = 0; i < 12; ++i) {
        QLayoutItem *item = g->itemAtPosition(i / 4, i % 4);
        QCOMPARE(item != nullptr, i < 10);
        if (!item)
            continue;
        auto *button = qobject_cast<QPushButton *>(item->widget());
        QVERIFY(button);
        // Equal minimum and maximum sizes make the button fixed, so the shape of an image cannot
        // change the grid.
        QCOMPARE(button->minimumSize(), QSize(126, 92));
        QCOMPARE(button->maximumSize(), QSize(126, 92));
        QCOMPARE(button->iconSize(), QSize(110, 70));
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        // Newest at the top left, each thumbnail beside its own position's tooltip.
        QCOMPARE(centre_colour(button->icon(), button->iconSize()), colours[i]);
        if (i == 2)
            QCOMPARE(button->toolTip(), third_tooltip);
    }
    const QString first = japanese ? QStringLiteral("画像 1 を貼り付け") : QStringLiteral("Paste image 1");
    QCOMPARE(qobject_cast<QPushButton *>(g->itemAtPosition(0, 0)->widget())->toolTip(), first);

    // A click pastes the image at the button's position.
    qobject_cast<QPushButton *>(g->itemAtPosition(1, 2)->widget())->click();
    QCOMPARE(QGuiApplication::clipboard()->image().pixel(0, 0), colours[6]);
    // Pasting closes the popup in the same call, so the check needs no waiting.
    QVERIFY(!c.popup->isVisible());
}

// A thumbnail is the largest size of the same shape that fits in 110 x 70, with fractions dropped.
// For 70 x 110 the height decides: 70 * 70 / 110 = 44.5, so 44 x 70. For 3840 x 2160 the width
// decides: 2160 * 110 / 3840 = 61.9, so 110 x 61. Small images are enlarged by the same rule.
void TestPopup::thumbnail_sizes_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QSize>("thumbnail");
    QTest::newRow("16x16 is scaled up") << QSize(16, 16) << QSize(70, 70);
    QTest::newRow("220x70 is scaled down to the width") << QSize(220, 70) << QSize(110, 35);
    QTest::newRow("tall") << QSize(70, 110) << QSize(44, 70);
    QTest::newRow("exact fit") << QSize(110, 70) << QSize(110, 70);
    QTest::newRow("one pixel") << QSize(1, 1) << QSize(70, 70);
    QTest::newRow("4K") << QSize(3840, 2160) << QSize(110, 61);
}

// Reads the size of the pixmap in the button's icon, not the icon size, which is the same for each
// button.
void TestPopup::thumbnail_sizes()
{
    QFETCH(QSize, image);
    QFETCH(QSize, thumbnail);
    DrivenController d;
    d.controller.add_image_to_history(support::solid_image(image.width(), image.height(), qRgb(1, 2, 3)));
    d.controller.popup->rebuild();
    auto *button = qobject_cast<QPushButton *>(grid(d.controller.popup)->itemAtPosition(0, 0)->widget());
    QVERIFY(button);
    QCOMPARE(button->icon().pixmap(button->iconSize()).size(), thumbnail);
}

// Made at the highest device pixel ratio among the screens (the scaled runs of
// this test have 1.5 and 2): as many more pixels, the same logical size.
void TestPopup::thumbnails_for_the_sharpest_screen()
{
    DrivenController d;
    const qreal ratio = sharpest_screen_ratio();
    // The controller takes its ratio at construction, before there is any image to scale.
    QCOMPARE(d.controller.thumbnail_ratio, ratio);
    d.controller.add_image_to_history(support::solid_image(400, 300, qRgb(1, 2, 3)));  // 93 x 70 at 1
    const QPixmap &thumbnail = d.controller.image_thumbnails.first();
    QCOMPARE(thumbnail.devicePixelRatio(), ratio);
    // The box is scaled first and the image fitted into it: at a ratio of 1.5 the box is 165 x 105
    // and 400 x 300 becomes 140 x 105.
    QCOMPARE(thumbnail.size(), QSize(400, 300).scaled(THUMBNAIL_SIZE * ratio, Qt::KeepAspectRatio));
    const QSizeF logical = thumbnail.deviceIndependentSize();
    // Dropping a fraction of a device pixel can shift the logical size a little, so one pixel of
    // difference is allowed.
    QVERIFY2(qAbs(logical.width() - 93) <= 1 && qAbs(logical.height() - 70) <= 1,
             qPrintable(QStringLiteral("%1 x %2").arg(logical.width()).arg(logical.height())));
    d.controller.popup->show_near_cursor();
    auto *button = qobject_cast<QPushButton *>(grid(d.controller.popup)->itemAtPosition(0, 0)->widget());
    QCOMPARE(button->iconSize(), THUMBNAIL_SIZE);
    // Equal cache keys mean that the icon hands out the very pixmap the controller made. A copy
    // scaled again would look softer and have another key.
    QCOMPARE(button->icon().pixmap(THUMBNAIL_SIZE, ratio).cacheKey(), thumbnail.cacheKey());
}

// A screen that comes, goes or changes its scaling makes them again, and only then.
void TestPopup::thumbnails_made_again_for_another_ratio()
{
    DrivenController d;
    auto &c = d.controller;
    c.add_image_to_history(support::solid_image(220, 70, qRgb(5, 6, 7)));
    c.add_image_to_history(support::solid_image(16, 16, qRgb(8, 9, 10)));
    const qreal before = c.thumbnail_ratio;
    const qint64 kept = c.image_thumbnails[0].cacheKey();
    // The ratio is the one already in use, so nothing is made: the cache key stays the same.
    c.refresh_thumbnails(before);
    QCOMPARE(c.image_thumbnails[0].cacheKey(), kept);

    c.refresh_thumbnails(before * 2);
    QCOMPARE(c.thumbnail_ratio, before * 2);
    QVERIFY(c.image_thumbnails[0].cacheKey() != kept);
    // The image added last is at index 0. In a box twice as large, 220 x 140 at a ratio that was
    // 1, the 16 x 16 image grows to 140 x 140 and the 220 x 70 one just fits at its own size.
    QCOMPARE(c.image_thumbnails[0].size(), QSize(qRound(140 * before), qRound(140 * before)));
    QCOMPARE(c.image_thumbnails[1].size(), QSize(qRound(220 * before), qRound(70 * before)));
    for (const QPixmap &thumbnail : c.image_thumbnails)
        QCOMPARE(thumbnail.devicePixelRatio(), before * 2);
    // An image that comes in later has to use the new ratio, not the one the controller started
    // with.
    c.add_image_to_history(support::solid_image(40, 40, qRgb(11, 12, 13)));
    QCOMPARE(c.image_thumbnails[0].devicePixelRatio(), before * 2);
    // Images and thumbnails are matched by index, so the two lists must stay equally long.
    QCOMPARE(c.image_history.size(), c.image_thumbnails.size());
}

// The expected lines are what structure() returns, from top to bottom. Numbers run on from the
// pins into the history, so the first recent text is row 4 and not row 1.
void TestPopup::sections_and_rows_data()
{
    QTest::addColumn<bool>("japanese");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("pin_tip");
    QTest::addColumn<QString>("unpin_tip");
    QTest::newRow("English")
        << false
        << QStringList({"label 📌 Pinned (3)", "row 1. pin 1 | 📌", "row 2. pin 2 | 📌", "row 3. pin 3 | 📌",
                        "label 📋 History (5)", "row 4. recent 1 | ＋", "row 5. recent 2 | ＋",
                        "row 6. recent 3 | ＋", "row 7. recent 4 | ＋", "row 8. recent 5 | ＋",
                        "button Clear clipboard history", "button Produced by KOVA TALO"})
        << QStringLiteral("Pin") << QStringLiteral("Unpin");
    QTest::newRow("Japanese")
        << true
        << QStringList({"label 📌 ピン留め (3)", "row 1. pin 1 | 📌", "row 2. pin 2 | 📌", "row 3. pin 3 | 📌",
                        "label 📋 履歴 (5)", "row 4. recent 1 | ＋", "row 5. recent 2 | ＋",
                        "row 6. recent 3 | ＋", "row 7. recent 4 | ＋", "row 8. recent 5 | ＋",
                        "button 通常履歴をすべて削除", "button Produced by KOVA TALO"})
        << QStringLiteral("ピン留め") << QStringLiteral("ピンを外す");
}

// Checks the order of the whole popup, then the geometry and properties of each row. The popup has
// to be shown and not just rebuilt, because geometry is final only once the layouts have run.
void TestPopup::sections_and_rows()
{
    QFETCH(bool, japanese);
    QFETCH(QStringList, expected);
    QFETCH(QString, pin_tip);
    QFETCH(QString, unpin_tip);
    Language language(japanese);
    DrivenController d;
    fill_pins_and_recent(d.controller);
    d.controller.popup->show_near_cursor();
    QCOMPARE(structure(d.controller.popup), expected);
    // visible_items holds the full texts in row order, pins before history; digits are turned into
    // texts through it.
    QCOMPARE(d.controller.popup->visible_items,
             d.controller.pinned + d.controller.history);

    const QList<Row> all = rows(d.controller.popup);
    QCOMPARE(all.size(), 8);
    for (int i = 0; i < all.size(); ++i) {
        // QRect::right() is left + width - 1, the last column inside the rectangle. That is why
        // the gap between the buttons, and the section's right edge below, are worked out with a 1
        // taken off.
        const Row &row = all[i];
        // Side by side, 5 apart: the text button takes what the pin button leaves.
        QCOMPARE(row.pin->geometry().left() - row.text->geometry().right() - 1, 5);
        QCOMPARE(row.text->geometry().left(), 0);
        QCOMPARE(row.pin->geometry().right(), row.section->width() - 1);
        QCOMPARE(row.text->geometry().top(), row.pin->geometry().top());
        QCOMPARE(row.text->height(), row.pin->height());
        // The label carries a number and a shortened text; the tooltip property keeps the whole
        // one.
        QCOMPARE(row.text->toolTip(), d.controller.popup->visible_items[i]);
        QCOMPARE(row.text->minimumHeight(), 38);
        QCOMPARE(row.text->cursor().shape(), Qt::PointingHandCursor);
        // The first three rows are the pins, whose button takes them out again; the others offer
        // to pin.
        QCOMPARE(row.pin->toolTip(), i < 3 ? unpin_tip : pin_tip);
        QCOMPARE(row.pin->minimumWidth(), 42);
        QCOMPARE(row.pin->maximumWidth(), 42);
        QCOMPARE(row.pin->minimumHeight(), 38);
        QCOMPARE(row.pin->cursor().shape(), Qt::PointingHandCursor);
    }
    // The clear button is the last entry but one in either language, and mid(7) takes off the
    // leading "button ".
    auto *clear = widget_in_main_layout<QPushButton>(d.controller.popup, expected[expected.size() - 2].mid(7));
    QVERIFY(clear);
    QCOMPARE(clear->minimumHeight(), 34);
}

// Rows past nine have no digit key but still carry their number.
void TestPopup::rows_numbered_past_nine()
{
    // Counting down while appending puts t20 first and t1 last, so row 10 is t11 and row 20 is t1.
    DrivenController d;
    for (int i = 20; i >= 1; --i)
        d.controller.history << QStringLiteral("t%1").arg(i);
    d.controller.popup->rebuild();
    const QList<Row> all = rows(d.controller.popup);
    QCOMPARE(all.size(), 20);
    QCOMPARE(all[9].text->text(), QStringLiteral("10. t11"));
    QCOMPARE(all[19].text->text(), QStringLiteral("20. t1"));
}

// A preview whose label is wider than its button ends in "…" there; one that
// fits is shown exactly as the preview rule makes it.
void TestPopup::wide_previews_elided_at_the_width_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("elided");
    // Exactly 72 characters is what a preview may hold, so the preview itself adds no "…" and the
    // one expected here can come from the width alone.
    QTest::newRow("72 full-width characters") << QString(72, QChar(0x65E5)) << true;
    QTest::newRow("60 full-width W") << QString(60, QChar(0xFF37)) << true;
    QTest::newRow("Japanese that fits") << QStringLiteral("会議は木曜日の14時に変更になりました") << false;
    QTest::newRow("72 Latin letters fit") << QString(72, QLatin1Char('a')) << false;
    // The three ampersands lie where the cut may be near them, and each is doubled in the label.
    // What is shown must still be the beginning of that doubled label.
    QTest::newRow("ampersands, cut") << QString(40, QChar(0xFF37)) + QStringLiteral("&&&") + QString(40, QChar(0xFF37))
                                    << true;
}

void TestPopup::wide_previews_elided_at_the_width()
{
    QFETCH(QString, text);
    QFETCH(bool, elided);
    DrivenController d;
    d.controller.history = QStringList{text, QStringLiteral("short")};
    d.controller.popup->show_near_cursor();
    QVERIFY(d.controller.popup->width() <= 680);
    auto *button = qobject_cast<ElidedButton *>(rows(d.controller.popup)[0].text);
    QVERIFY(button);
    // Builds the label by hand: number, preview, then every "&" doubled, since a single one in a
    // button's text would mark a shortcut letter instead of being drawn.
    const QString label = QStringLiteral("1. ") + QString(make_preview(text)).replace(QLatin1Char('&'), QLatin1String("&&"));
    QCOMPARE(button->text(), label);  // the whole label, as before
    QVERIFY(button->geometry().right() < d.controller.popup->width());
    // text() keeps the whole label whatever the width; shown_label() is what fits the button now,
    // so it means something only after the popup has been laid out.
    const QString shown = button->shown_label();
    if (!elided) {
        QCOMPARE(shown, label);
        return;
    }
    QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
    // The "…" is a single UTF-16 unit, so dropping one unit leaves just the text before the cut.
    QVERIFY(label.startsWith(shown.chopped(1)));
    // Guards against cutting far too much: an almost empty label would pass the two checks above.
    QVERIFY(shown.size() > 20);
    // The short row beside it keeps its label, so each button is cut by its own text.
    QCOMPARE(qobject_cast<ElidedButton *>(rows(d.controller.popup)[1].text)->shown_label(), QStringLiteral("2. short"));
}

// A short list is exactly as tall as its content: a scroll area's own size
// hint must not cap it.
void TestPopup::content_that_fits_is_not_capped()
{
    DrivenController d;
    for (int i = 0; i < 12; ++i)
        d.controller.history << QStringLiteral("text %1").arg(i);
    d.controller.popup->show_near_cursor();
    ClipboardPopup *popup = d.controller.popup;
    // Equal heights also mean that nothing, such as a frame around the scroll area, adds to the
    // content's own height.
    QCOMPARE(popup->height(), main_layout(popup)->totalSizeHint().height());
    // Taller than two thirds of the 800 px screen, where adjustSize stops a window.
    QVERIFY2(popup->height() > 560 && popup->height() < 800, qPrintable(QString::number(popup->height())));
    QVERIFY(!popup->findChild<QScrollArea *>()->verticalScrollBar()->isVisible());
}

// Many pins: the popup is as tall as the screen's available area, within its
// widths, and every row can be reached, pasted and unpinned with the pointer.
void TestPopup::taller_than_the_screen_scrolls_data()
{
    QTest::addColumn<int>("pins");
    QTest::addColumn<int>("images");
    // The first row is just past what the screen holds; the second adds the image grid above a
    // section that is far longer than the view.
    QTest::newRow("30 pins") << 30 << 0;
    QTest::newRow("1000 pins and 10 images") << 1000 << 10;
}

// Goes through the uses of a scrolled popup in one opening: its size, the wheel, then a click on
// the last pin.
void TestPopup::taller_than_the_screen_scrolls()
{
    QFETCH(int, pins);
    QFETCH(int, images);
    // Declared before the controller, so it outlives it. The unpinning below is read back from
    // here.
    TemporaryPins file;
    DrivenController d;
    auto &c = d.controller;
    for (int i = 0; i < pins; ++i)
        c.pinned << QStringLiteral("pinned text number %1 with a few more words").arg(i);
    for (int i = 0; i < images; ++i)
        c.add_image_to_history(support::solid_image(40, 30, qRgb(i * 20, 0, 0)));
    // A point on the primary screen, away from the edges. The same point is used below to find the
    // area the popup must fill.
    QCursor::setPos(600, 500);
    c.popup->show_near_cursor();
    ClipboardPopup *popup = c.popup;
    // Keyboard focus exists only in an active window, so the focus check after the wheel needs
    // this wait.
    QVERIFY(QTest::qWaitForWindowActive(popup));
    const QRect area = QGuiApplication::screenAt(QPoint(600, 500))->availableGeometry();
    QCOMPARE(popup->height(), area.height());
    QCOMPARE(popup->pos().y(), area.top());
    QVERIFY(popup->width() >= 460 && popup->width() <= 680);
    auto *scroll = popup->findChild<QScrollArea *>();
    QScrollBar *bar = scroll->verticalScrollBar();
    QVERIFY(bar->isVisible());
    QVERIFY(bar->maximum() > 0);
    // The scroll area stays inside the popup, so its bar is not cut off at the right edge.
    QVERIFY(scroll->geometry().right() < popup->width());

    // The wheel scrolls, and the focus stays with the popup.
    QWheelEvent wheel(QPointF(50, 50), scroll->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // An angle of -120 is one notch towards the user, which scrolls down and so raises the bar's
    // value from 0. The event is sent directly, so its effect is there when the call returns.
    QApplication::sendEvent(scroll->viewport(), &wheel);
    QVERIFY(bar->value() > 0);
    QCOMPARE(QApplication::focusWidget(), popup);

    // The last pin, scrolled to and clicked, is unpinned; the one before can be pasted.
    const QList<Row> all = rows(popup);
    // Reading the rows makes every one of them. The last pin has to exist as a widget before it
    // can be scrolled to.
    QCOMPARE(all.size(), pins);
    scroll->ensureWidgetVisible(all.last().pin);
    QVERIFY(bar->value() > 0);
    const QPoint centre = all.last().pin->rect().center();
    // The centre of the button, where the click goes, must lie within the viewport; a button
    // scrolled out of view could not be reached with a pointer.
    QVERIFY(scroll->viewport()->rect().contains(all.last().pin->mapTo(scroll->viewport(), centre)));
    // Copied before the click, which takes the text out of the list.
    const QString last = c.pinned.last();
    QTest::mouseClick(all.last().pin, Qt::LeftButton, Qt::NoModifier, centre);
    QVERIFY(!c.pinned.contains(last));
    // An unpinned text is not lost: it goes to the front of the history.
    QCOMPARE(c.history.first(), last);
    // The file already has one pin fewer right after the click, so the change is saved in the same
    // step and not at exit.
    QCOMPARE(parse_pins(file.read())->size(), pins - 1);

    // A mouse press gives the pin button the focus, which sets off the popup's delayed hide.
    QTRY_VERIFY(!popup->isVisible());
}

// Digits and the focus rule are those of a popup that fits.
void TestPopup::scrolled_popup_keys()
{
    DrivenController d;
    auto &c = d.controller;
    // Numbered from 0 here, so row n shows "pin n-1"; keep that in mind for the digit below.
    for (int i = 0; i < 100; ++i)
        c.pinned << QStringLiteral("pin %1").arg(i);
    c.popup->show_near_cursor();
    QVERIFY(QTest::qWaitForWindowActive(c.popup));
    QVERIFY(c.popup->findChild<QScrollArea *>()->verticalScrollBar()->isVisible());
    QTest::keyClick(c.popup, Qt::Key_Tab);
    QVERIFY(qobject_cast<QPushButton *>(QApplication::focusWidget()));
    // Tab has moved the focus to a button, but the hide comes after a short delay, so the popup is
    // still there at this point.
    QVERIFY(c.popup->isVisible());
    QTRY_VERIFY(!c.popup->isVisible());

    // A fresh controller, because the first popup has just hidden itself.
    DrivenController e;
    for (int i = 0; i < 100; ++i)
        e.controller.pinned << QStringLiteral("pin %1").arg(i);
    e.controller.popup->show_near_cursor();
    QTest::keyClick(e.controller.popup, Qt::Key_9);
    // Key 9 is the ninth row, index 8, so the text is "pin 8".
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("pin 8"));
    QVERIFY(!e.controller.popup->isVisible());
}

// Thousands of pins: only the rows in view (and a little around) are made at
// opening, yet the list is as tall as all of them, so the bar's length and
// place are true; scrolled to, a row is there with its number, preview,
// tooltip and pin button, and a screen reader reaches every row in order.
void TestPopup::rows_made_as_they_come_into_view()
{
    TemporaryPins file;
    DrivenController d;
    auto &c = d.controller;
    const int pins = 2000;
    for (int i = 0; i < pins; ++i)
        c.pinned << QStringLiteral("pin number %1").arg(i + 1);
    c.history = QStringList{QStringLiteral("recent 1"), QStringLiteral("recent 2")};
    c.popup->show_near_cursor();
    QVERIFY(QTest::qWaitForWindowActive(c.popup));
    ClipboardPopup *popup = c.popup;
    auto *scroll = popup->findChild<QScrollArea *>();
    QScrollBar *bar = scroll->verticalScrollBar();
    // Has to be counted before any call to rows() or structure(), since both make every row.
    const int opened_with = made_rows(popup);
    // Rows are at least 38 px tall and 5 apart, so an 800 px screen shows at most 19 of them. A
    // limit of 60 leaves room for those made around the view and is still far from 2002.
    QVERIFY2(opened_with > 0 && opened_with < 60, qPrintable(QString::number(opened_with)));

    // The bar's range is that of every row: the content is as tall as its layout asks for all of them.
    auto *pinned = content_of(popup)->findChildren<TextRows *>(Qt::FindDirectChildrenOnly).first();
    QCOMPARE(pinned->count(), pins);
    // Each row has the same height, with a gap of 5 between neighbours and none after the last.
    // This is what lets a section know its height without making its rows.
    QCOMPARE(pinned->height(), pins * pinned->row_height() + (pins - 1) * 5);
    QCOMPARE(content_of(popup)->height(), main_layout(popup)->totalSizeHint().height());
    // The bar's maximum is the part of the content that does not fit the viewport, so at that
    // value the last row is at the bottom.
    QCOMPARE(bar->maximum(), content_of(popup)->height() - scroll->viewport()->height());
    QCOMPARE(bar->pageStep(), scroll->viewport()->height());

    // Half way down by the bar: the rows there are made, in their places, with their parts.
    bar->setValue(bar->maximum() / 2);
    QWidget *middle = scroll->viewport()->childAt(scroll->viewport()->rect().center() - QPoint(50, 0));
    // childAt() gives the deepest visible widget at the point. If the row there had not been made,
    // it would be the section or another container, and the cast would give null.
    auto *shown = qobject_cast<QPushButton *>(middle);
    QVERIFY2(shown, middle ? middle->metaObject()->className() : "nothing");
    const int index = pinned->index_of(shown);
    // Half way through 2000 pins is near row 1000. The limits are wide because the heading and the
    // other section shift it a little.
    QVERIFY(index > 500 && index < 1500);
    // index counts from 0 while numbers and texts count from 1. Both %1 are filled by the one
    // arg().
    QCOMPARE(shown->text(), QStringLiteral("%1. pin number %1").arg(index + 1));
    QCOMPARE(shown->toolTip(), c.pinned[index]);
    QCOMPARE(pinned->row(index).second->text(), QStringLiteral("📌"));
    QCOMPARE(pinned->row(index).second->accessibleName(), QStringLiteral("Unpin %1").arg(index + 1));
    // Row i starts i times the row height plus the gap below the top of its section, whether or
    // not the rows before it have been made.
    QCOMPARE(shown->mapTo(content_of(popup), QPoint(0, 0)).y() - pinned->y(), index * (pinned->row_height() + 5));

    // The end: the last recent row, clicked, pastes its text.
    bar->setValue(bar->maximum());
    const QList<Row> all = rows(popup);  // every row made now, as a screen reader walking them makes them
    QCOMPARE(all.size(), pins + 2);
    // The bar was at its end before the other rows were made, and the last row is still in view:
    // making rows moves nothing.
    QVERIFY(scroll->viewport()->rect().contains(all.last().text->mapTo(scroll->viewport(), all.last().text->rect().center())));

    // A screen reader's walk: every row by name, in order, each pin button after its row.
    QStringList names;
    // Buttons whose parent is a section are those of text rows. The clear and credit buttons have
    // another parent and stay out of the list.
    for (QAccessibleInterface *node : reachable(accessible(popup)))
        if (node->role() == QAccessible::Button && node->object() != nullptr
            && qobject_cast<TextRows *>(node->object()->parent()))
            names << node->text(QAccessible::Name);
    // Two names for each row: row i has its text at 2i and its pin button at 2i + 1.
    QCOMPARE(names.size(), 2 * (pins + 2));
    for (int i = 0; i < pins + 2; ++i) {
        QCOMPARE(names[2 * i], all[i].text->accessibleName());
        QVERIFY(names[2 * i].startsWith(QString::number(i + 1) + QStringLiteral(". ")));
    }
    // The last row is a recent text, so its button offers to pin it, under the row's running
    // number 2002.
    QCOMPARE(names.last(), QStringLiteral("Pin %1").arg(pins + 2));
    // A point on a row finds that row, without making the others.
    QAccessibleInterface *rows_node = accessible(pinned);
    // The last pinned row, taken by the global position of its centre, since childAt() of an
    // accessible node takes screen coordinates.
    const QPoint on_row = all[pins - 1].text->mapToGlobal(all[pins - 1].text->rect().center());
    QAccessibleInterface *hit = rows_node->childAt(on_row.x(), on_row.y());
    QVERIFY(hit);
    QCOMPARE(hit->object(), all[pins - 1].text);
    // The text button of row i is child 2i of its section, with the pin button after it, so the
    // hit and the walk agree on the order.
    QCOMPARE(rows_node->indexOfChild(hit), 2 * (pins - 1));

    // The text row clicked last is row 2002, the second recent text.
    QTest::mouseClick(all.last().text, Qt::LeftButton);
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("recent 2"));
}

// Compares the sheets rule by rule, so white space between rules or declarations may change
// freely, but a value, a selector or the order may not.
void TestPopup::style_sheets()
{
    DrivenController d;
    auto &c = d.controller;
    c.add_image_to_history(support::solid_image(8, 8, qRgb(9, 9, 9)));
    fill_pins_and_recent(c);
    c.popup->rebuild();
    ClipboardPopup *popup = c.popup;

    const Rules heading{{"QLabel", {"font-weight: 600;", "padding: 6px 2px 2px 2px;", "color: #555;"}}};
    const Rules text_button{
        {"QPushButton",
         {"text-align: left;", "padding: 7px 10px;", "border: 1px solid #cfcfcf;", "border-radius: 7px;",
          "background: white;", "color: #202124;"}},
        {"QPushButton:hover", {"background: #f2f5f9;", "border-color: #9aa0a6;"}}};
    // The hover rule here sets the background alone, unlike those of the text and image buttons,
    // which change the border colour too.
    const Rules pin_button{
        {"QPushButton", {"padding: 4px;", "border: 1px solid #cfcfcf;", "border-radius: 7px;", "background: white;"}},
        {"QPushButton:hover", {"background: #f2f5f9;"}}};
    const Rules image_button{
        {"QPushButton", {"padding: 4px;", "border: 1px solid #cfcfcf;", "border-radius: 7px;", "background: white;"}},
        {"QPushButton:hover", {"background: #f2f5f9;", "border-color: #9aa0a6;"}}};
    const Rules credit{
        {"QPushButton",
         {"border: none;", "background: transparent;", "color: #777;", "font-size: 11px;",
          "padding: 6px 2px 2px 2px;"}},
        {"QPushButton:hover", {"color: #222;", "text-decoration: underline;"}}};

    // The counts in the titles follow from the one image, three pins and five recent texts set up
    // above.
    for (const QString &title : {QStringLiteral("📷 Image history (1)"), QStringLiteral("📌 Pinned (3)"),
                                 QStringLiteral("📋 History (5)")}) {
        auto *label = widget_in_main_layout<QLabel>(popup, title);
        QVERIFY2(label, qPrintable(title));
        QCOMPARE(rules(label->styleSheet()), heading);
        // A label left to guess could take a text with tags in it for rich text; plain text is set
        // on each heading.
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }
    for (const Row &row : rows(popup)) {
        QCOMPARE(rules(row.text->styleSheet()), text_button);
        QCOMPARE(rules(row.pin->styleSheet()), pin_button);
    }
    auto *image = qobject_cast<QPushButton *>(grid(popup)->itemAtPosition(0, 0)->widget());
    QCOMPARE(rules(image->styleSheet()), image_button);
    // The clear button has no sheet of its own and keeps the look of the platform's style.
    QCOMPARE(widget_in_main_layout<QPushButton>(popup, "Clear clipboard history")->styleSheet(), QString());
    QCOMPARE(rules(widget_in_main_layout<QPushButton>(popup, "Produced by KOVA TALO")->styleSheet()), credit);
}

// Each row gives a copied text and the label it must lead to. The rules tried are the cut after 72
// code points, line ends shown as spaces, white space dropped at the ends and kept inside, and
// ampersands doubled.
void TestPopup::preview_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("label");  // the text button's label after "1. "

    const QString a72(72, QLatin1Char('a'));
    const QString emoji = QStringLiteral("😀");  // four bytes in UTF-8, two UTF-16 units, one code point
    const QString ellipsis(QChar(0x2026));
    QTest::newRow("72 code points: no ellipsis") << a72 << a72;
    QTest::newRow("73 code points: 72 and the ellipsis") << a72 + QLatin1Char('b') << a72 + ellipsis;
    // 72 emoji are 144 UTF-16 units. A limit counted in units would cut this text after 36.
    QTest::newRow("72 emoji") << emoji.repeated(72) << emoji.repeated(72);
    QTest::newRow("73 emoji") << emoji.repeated(73) << emoji.repeated(72) + ellipsis;
    QTest::newRow("emoji is the 72nd") << QString(71, QLatin1Char('a')) + emoji
                                       << QString(71, QLatin1Char('a')) + emoji;
    // As the 73rd code point the emoji is dropped whole; half of its pair left behind would be
    // drawn as a broken character.
    QTest::newRow("emoji is the 73rd") << a72 + emoji << a72 + ellipsis;
    // CR and LF are replaced one by one, so a pair leaves two spaces and uses up two of the 72
    // places.
    QTest::newRow("CR LF becomes two spaces") << QStringLiteral("one\r\ntwo") << QStringLiteral("one  two");
    QTest::newRow("lone CR and lone LF") << QStringLiteral("a\rb\nc") << QStringLiteral("a b c");
    QTest::newRow("tab stays") << QStringLiteral("a\tb") << QStringLiteral("a\tb");
    // Qt breaks a label's line at U+2028 and draws a box for U+000B and U+0085.
    for (const char16_t c : {u'\x0B', u'\x0C', u'\x85', u'\x2028', u'\x2029'})
        QTest::addRow("U+%04X becomes a space", unsigned(c)) << QStringLiteral("a") + QChar(c) + QStringLiteral("b")
                                                             << QStringLiteral("a b");
    // The white space before the first word is dropped before line ends are turned into spaces, so
    // the label does not begin with a gap.
    QTest::newRow("leading blank lines are not shown")
        << QStringLiteral("\r\n\r\n  first\nsecond") << QStringLiteral("first second");
    // U+3000, the ideographic space, is white space as well. Were the ends counted, these 72
    // letters would be cut.
    QTest::newRow("white space at the ends is not counted")
        << QStringLiteral(" \t\n") + a72 + QStringLiteral("\u3000\r\n") << a72;
    // The letter and 71 spaces make 72 code points, so the "b" after 80 spaces is past the cut and
    // the "…" follows the spaces.
    QTest::newRow("inner white space is counted")
        << QStringLiteral("a") + QString(80, QLatin1Char(' ')) + QStringLiteral("b")
        << QStringLiteral("a") + QString(71, QLatin1Char(' ')) + ellipsis;
    // 70 letters and the two spaces from CR LF are 72 code points, so "b" is the 73rd and is cut.
    QTest::newRow("line break at the cut counts twice")
        << QString(70, QLatin1Char('a')) + QStringLiteral("\r\nb") << QString(70, QLatin1Char('a')) + "  " + ellipsis;
    // U+200B and U+FEFF have no width but do not count as white space, so they stay even at the
    // ends.
    QTest::newRow("zero width space is no white space") << QStringLiteral("\u200Bx\uFEFF")
                                                        << QStringLiteral("\u200Bx\uFEFF");
    // The doubled ampersand is drawn as one; the count of 72 is taken before the doubling.
    QTest::newRow("ampersand is shown") << QStringLiteral("Tom & Jerry &x") << QStringLiteral("Tom && Jerry &&x");
    QString huge(10 * 1024 * 1024, QLatin1Char('z'));
    // Two empty lines in front, so that the text's ends are looked at as well as its length.
    huge.prepend(QStringLiteral("\n\n"));
    QTest::newRow("10 MB") << huge << QString(72, QLatin1Char('z')) + ellipsis;
}

// One text, one row: the label is shortened while the tooltip property keeps the text as it was
// copied.
void TestPopup::preview()
{
    QFETCH(QString, text);
    QFETCH(QString, label);
    DrivenController d;
    d.controller.history = QStringList{text};
    d.controller.popup->rebuild();
    // rebuild() alone is enough for labels; the window need not be shown, because nothing here
    // depends on geometry.
    const QList<Row> all = rows(d.controller.popup);
    QCOMPARE(all.size(), 1);
    QCOMPARE(all[0].text->text(), QStringLiteral("1. ") + label);
    QVERIFY(all[0].text->toolTip() == text);  // whole and unchanged
    QVERIFY(all[0].text->shortcut().isEmpty());  // no Alt shortcut from an ampersand
}

// A tooltip that looks like markup would be drawn as rich text by Qt, so the copied text has to
// reach it escaped.
void TestPopup::markup_tooltip_shown_as_text()
{
    const QString markup = QStringLiteral("<b>bold</b> & <i>not italic</i>");
    DrivenController d;
    d.controller.history = QStringList{markup};
    d.controller.popup->show_near_cursor();
    QPushButton *button = rows(d.controller.popup)[0].text;
    QCOMPARE(button->toolTip(), markup);

    // Stands in for the pointer resting on the button. Sent directly, it asks for the tooltip
    // without the usual delay.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(button, &help);
    QTRY_VERIFY(QToolTip::isVisible());
    // What the tooltip renders is the copied text itself, tags and all.
    QTextDocument shown;
    // Reading the tooltip's text as HTML undoes the escaping exactly as the tooltip does. If the
    // tags had not been escaped, they would vanish here and the comparison would fail.
    shown.setHtml(QToolTip::text());
    QCOMPARE(shown.toPlainText(), markup);
}

// Each row gives a text, how many lines and columns may be shown, and the result. A cut line gets
// a "…" on top of its columns, and left-out lines are replaced by a "…" on a line of its own, so
// the result may be one column wider and one line longer than the limits.
void TestPopup::screenful_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("shown");
    const QString e(QChar(0x2026));
    QTest::newRow("fits") << "one\n  two\tthree" << 2 << 12 << "one\n  two\tthree";
    QTest::newRow("empty") << "" << 3 << 3 << "";
    QTest::newRow("a line cut") << "abcdef\nxy" << 2 << 4 << "abcd" + e + "\nxy";
    QTest::newRow("exactly as wide") << "abcd" << 1 << 4 << "abcd";
    QTest::newRow("lines left out") << "a\nb\nc\nd" << 2 << 4 << "a\nb\n" + e;
    QTest::newRow("exactly as many lines") << "a\nb" << 2 << 4 << "a\nb";
    // Both lines fit and nothing follows the last line break, so there is nothing left out to
    // mark.
    QTest::newRow("ends with a line break at the last line") << "a\nb\n" << 2 << 4 << "a\nb\n";
    // Empty lines use up the limit as full ones do: two are kept and the "…" stands for the rest.
    QTest::newRow("empty lines count") << "\n\n\nx" << 2 << 4 << "\n\n" + e;
    // Columns are UTF-16 units. The emoji takes units 3 and 4, so with 3 columns it is dropped
    // whole and the line is one unit shorter than it might be.
    QTest::newRow("a pair is never split") << QStringLiteral("ab😀c") << 1 << 3 << QStringLiteral("ab") + e;
    // With 4 columns the pair just fits, and the "…" stands for the "c" after it.
    QTest::newRow("a pair that fits") << QStringLiteral("ab😀c") << 1 << 4 << QStringLiteral("ab😀") + e;
    QTest::newRow("white space kept") << "  a   b  " << 1 << 20 << "  a   b  ";
    QTest::newRow("U+2028 and U+2029 end lines, kept as they are")
        << QStringLiteral("a\u2028b\u2029c\nd") << 4 << 4 << QStringLiteral("a\u2028b\u2029c\nd");
    QTest::newRow("U+2028 lines left out") << QStringLiteral("a\u2028b\u2028c") << 2 << 4
                                           << QStringLiteral("a\u2028b\u2028") + e;
    // The cut affects one line only: its own line end is kept as it was, and the next line follows
    // in full.
    QTest::newRow("U+2029 after a cut line") << QStringLiteral("abcdef\u2029xy") << 2 << 4
                                             << QStringLiteral("abcd") + e + QStringLiteral("\u2029xy");
    // The search for the next line end has to take the nearest of the three kinds. Here the line
    // feed comes first, at index 1, although a U+2028 follows.
    QTest::newRow("a line feed before a U+2028 far on")
        << QStringLiteral("a\nb") + QString(10, QLatin1Char('c')) + QStringLiteral("\u2028d") << 3 << 20
        << QStringLiteral("a\nb") + QString(10, QLatin1Char('c')) + QStringLiteral("\u2028d");
    // A tooltip breaks no line at these (a CR is dropped).
    QTest::newRow("CR, VT, FF and NEL end no line") << QStringLiteral("a\rb\vc\fd\u0085e") << 1 << 20
                                                    << QStringLiteral("a\rb\vc\fd\u0085e");
}

// Calls the function directly, with no popup and no font involved.
void TestPopup::screenful()
{
    QFETCH(QString, text);
    QFETCH(int, lines);
    QFETCH(int, columns);
    QFETCH(QString, shown);
    // The leading :: is needed, because inside the class the plain name means this test slot.
    QCOMPARE(::screenful(text, lines, columns), shown);
}

// What a row's tooltip shows, read back as plain text; the row keeps the whole text.
void TestPopup::tooltip_shows_a_screenful_data()
{
    QTest::addColumn<QString>("text");
    // The test picks its checks by this word, so a new kind needs a branch of its own there.
    QTest::addColumn<QString>("kind");  // "whole": shown as it is; "cut line", "cut lines"
    QTest::newRow("lines, runs of spaces and indentation")
        << QStringLiteral("first line\n    indented   by four\n\n  after an empty line  ") << "whole";
    // Tabs and indentation have to come through the HTML unchanged, where runs of white space
    // would normally shrink to one space.
    QTest::newRow("tabs") << QStringLiteral("a\tb\n\tindented by a tab") << "whole";
    QTest::newRow("markup-looking, spaces kept")
        << QStringLiteral("<p>  two  spaces  </p>\n  <b>x</b>") << "whole";
    // One line far wider than a screen tries the cut by width; the 100,000 short lines below try
    // the cut by height.
    QTest::newRow("10 MB on one line") << QString(10 * 1024 * 1024, QLatin1Char('m')) << "cut line";
    QString many;
    for (int i = 0; i < 100000; ++i)
        many += QStringLiteral("line %1\n").arg(i);
    QTest::newRow("100,000 lines") << many << "cut lines";
}

void TestPopup::tooltip_shows_a_screenful()
{
    QFETCH(QString, text);
    QFETCH(QString, kind);
    DrivenController d;
    d.controller.history = QStringList{text};
    d.controller.popup->show_near_cursor();
    QPushButton *button = rows(d.controller.popup)[0].text;
    // The property keeps the full text even when it is 10 MB; the shortening happens when the
    // tooltip is asked for.
    QVERIFY(button->toolTip() == text);

    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(button, &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QTextDocument document;
    document.setHtml(QToolTip::text());
    const QString shown = document.toPlainText();
    const QString ellipsis(QChar(0x2026));
    // The limits come from the screen the button is on, so the checks take the same screen and not
    // the primary one.
    const QRect screen = QGuiApplication::screenAt(button->mapToGlobal(QPoint(5, 5)))->availableGeometry();
    if (kind == QLatin1String("whole")) {
        QCOMPARE(shown, text);
    } else if (kind == QLatin1String("cut line")) {
        // Some hundreds of characters: no more than a screen's width holds.
        QVERIFY(shown.endsWith(ellipsis));
        // A letter is at least one pixel wide, so a line that fits has no more letters than the
        // screen has pixels, with one more for the "…".
        QVERIFY2(shown.size() > 100 && shown.size() <= screen.width() + 1, qPrintable(QString::number(shown.size())));
        QVERIFY(text.startsWith(shown.chopped(1)));
    } else {
        // The last entry is the "…" that stands for the lines left out, which is the reason for
        // the + 1 in the upper limit.
        const QStringList lines = shown.split(QLatin1Char('\n'));
        QVERIFY2(lines.size() > 10 && lines.size() <= screen.height() + 1, qPrintable(QString::number(lines.size())));
        QCOMPARE(lines.last(), ellipsis);
        // Apart from that last line, what is shown has to be an unbroken piece from the start of
        // the text.
        QVERIFY(text.startsWith(lines.mid(0, lines.size() - 1).join(QLatin1Char('\n'))));
    }
}

// The tooltip Qt shows for a row, once one is up.
QWidget *tooltip_label()
{
    // Qt's tooltip widget is a private class, so it is recognised by its name. Hidden ones are
    // passed over, and null means that no tooltip is up.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible())
            return w;
    return nullptr;
}

// Each line of a tooltip is cut by its width in the tooltip's font, the "…"
// included, so that a line of wide characters fits the screen as one of
// narrow ones does.
void TestPopup::tooltip_lines_fit_the_screen_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("Japanese") << QString(3000, QChar(0x65E5));
    QTest::newRow("full-width W") << QString(3000, QChar(0xFF37));
    QTest::newRow("Latin capitals") << QString(3000, QLatin1Char('W'));
    // More characters than in the other rows, since narrow letters need more of them to exceed the
    // width of the screen.
    QTest::newRow("narrow letters") << QString(5000, QLatin1Char('i'));
    // The first line fits and has to stay whole, while the two after it are cut, each at a
    // different number of characters.
    QTest::newRow("Japanese and English lines")
        << QStringLiteral("会議は木曜日の14時に変更になりました\n") + QString(2000, QChar(0x8A9E)) + QLatin1Char('\n')
               + QString(2000, QLatin1Char('m'));
    QTest::newRow("10 MB of Japanese on one line") << QString(10 * 1024 * 1024, QChar(0x65E5));
}

// Measures the tooltip twice: the label as a whole, margins included, then each line of its text.
void TestPopup::tooltip_lines_fit_the_screen()
{
    QFETCH(QString, text);
    DrivenController d;
    d.controller.history = QStringList{text};
    d.controller.popup->show_near_cursor();
    QPushButton *button = rows(d.controller.popup)[0].text;
    // The point decides which screen the tooltip is for, so the same one is used to look up the
    // area.
    const QPoint at = button->mapToGlobal(QPoint(5, 5));
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), at);
    QApplication::sendEvent(button, &help);
    QTRY_VERIFY(QToolTip::isVisible());
    const QRect area = QGuiApplication::screenAt(at)->availableGeometry();
    QWidget *label = tooltip_label();
    QVERIFY(label);
    QVERIFY2(label->width() <= area.width(),
             qPrintable(QStringLiteral("%1 px on a screen of %2").arg(label->width()).arg(area.width())));

    QTextDocument document;
    document.setHtml(QToolTip::text());
    // The width must be taken in the tooltip's own font; the button's font may give other widths.
    const QFontMetrics metrics(QToolTip::font());
    const QStringList lines = document.toPlainText().split(QLatin1Char('\n'));
    // Comparing against the beginning of the text is enough, as no line shown comes near 100,000
    // characters, and it avoids splitting 10 MB.
    const QStringList whole = text.left(100000).split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        const int width = metrics.horizontalAdvance(line);
        QVERIFY2(width <= area.width(), qPrintable(QStringLiteral("line %1: %2 px").arg(i).arg(width)));
        // A line equal to its source was not cut, so it needs no "…" and may be as short as it
        // likes.
        if (line == whole[i])
            continue;
        // A cut line ends in "…" and fills most of the screen's width.
        QVERIFY2(line.endsWith(QChar(0x2026)), qPrintable(line.right(5)));
        QVERIFY(whole[i].startsWith(line.chopped(1)));
        // The lower limit catches a cut made by counting wide characters for a line of narrow
        // ones, which would leave much of the screen unused.
        QVERIFY2(width > area.width() / 2, qPrintable(QStringLiteral("line %1: %2 px").arg(i).arg(width)));
    }
}

// Every character Qt's rich text breaks a tooltip's line at counts towards the
// screenful, so that thousands of them in a row leave the tooltip within the
// screen, its first line shown; and a row shows each line end as a space, on
// one line. The characters that break no tooltip line are checked alongside.
void TestPopup::line_ends_data()
{
    // The character is tried 3000 times in a row in one text and once in another; the second
    // column says whether a tooltip starts a new line at it.
    QTest::addColumn<QChar>("c");
    QTest::addColumn<bool>("breaks");  // a tooltip line
    QTest::newRow("LF") << QChar(u'\n') << true;
    QTest::newRow("U+2028 line separator") << QChar(0x2028) << true;
    QTest::newRow("U+2029 paragraph separator") << QChar(0x2029) << true;
    // The four rows from here on must give a tooltip of one line, however many of the characters
    // there are.
    QTest::newRow("CR") << QChar(u'\r') << false;
    QTest::newRow("U+000B line tabulation") << QChar(0x0B) << false;
    QTest::newRow("U+000C form feed") << QChar(0x0C) << false;
    QTest::newRow("U+0085 next line") << QChar(0x85) << false;
}

void TestPopup::line_ends()
{
    QFETCH(QChar, c);
    QFETCH(bool, breaks);
    // Far more line ends than a screen has lines. "top" has to stay visible at the start, which it
    // would not if the tooltip grew beyond the screen's edge.
    const QString text = QStringLiteral("top") + QString(3000, c) + QStringLiteral("end");
    DrivenController d;
    d.controller.history = QStringList{text, QStringLiteral("top") + c + QStringLiteral("end")};
    QCursor::setPos(1600, 200);  // on the 1024 x 768 screen
    d.controller.popup->show_near_cursor();
    const QList<Row> all = rows(d.controller.popup);
    QCOMPARE(all.size(), 2);


    QPushButton *button = all[0].text;
    const QPoint at = button->mapToGlobal(QPoint(5, 5));
    const QRect area = QGuiApplication::screenAt(at)->availableGeometry();
    // Makes sure the lower screen is the one in use, so that the limits below are taken from 768
    // px and not from the primary screen's 800.
    QCOMPARE(area.height(), 768);
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), at);
    QApplication::sendEvent(button, &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QWidget *label = tooltip_label();
    QVERIFY(label);
    // Tests position as well as size: a tooltip of a fitting height could still hang over the
    // bottom edge.
    QVERIFY2(area.contains(label->geometry()),
             qPrintable(QStringLiteral("tooltip %1 px tall at y %2 on a screen of %3 px")
                            .arg(label->height())
                            .arg(label->y())
                            .arg(area.height())));

    // The tooltip's lines as Qt lays them out.
    QTextDocument document;
    // The number of lines depends on the font, so the document has to use the tooltip's before it
    // is laid out.
    document.setDefaultFont(QToolTip::font());
    document.setHtml(QToolTip::text());
    document.size();  // lays it out
    int lines = 0;
    // A line separator starts a new line within the same block, so counting the blocks alone would
    // miss lines. The line count of each block's layout covers both ways of breaking.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        lines += block.layout()->lineCount();
    const QString shown = document.toPlainText();
    if (breaks) {
        // As many lines as the height of the screen holds at the font's spacing; the line with the
        // "…" has to fit in that number too.
        const int fit = area.height() / QFontMetrics(QToolTip::font()).lineSpacing();
        QVERIFY2(lines > 10 && lines <= fit, qPrintable(QStringLiteral("%1 lines, %2 fit").arg(lines).arg(fit)));
        QVERIFY(shown.startsWith(QStringLiteral("top")));
        QVERIFY(shown.endsWith(QChar(0x2026)));
    } else {
        QCOMPARE(lines, 1);
        QVERIFY(shown.startsWith(QStringLiteral("top")));
    }

    // Each row on one line.
    QCOMPARE(all[1].text->text(), QStringLiteral("2. top end"));
    // A rectangle far larger than the text rules out wrapping, so a height above that of one line
    // can come only from a character that breaks the label.
    const QFontMetrics metrics(button->font());
    for (const Row &row : all) {
        const QRect one = metrics.boundingRect(QRect(0, 0, 100000, 100000), Qt::TextShowMnemonic, row.text->text());
        QVERIFY2(one.height() == metrics.height(), qPrintable(QString::number(one.height())));
    }
}

// What a screen reader meets in the popup: each node's role, name and
// description ("role | name | description"). The scroll area and the widgets
// that hold the rows are unnamed clients that take no focus and are left out.
void TestPopup::accessible_tree_data()
{
    QTest::addColumn<bool>("japanese");
    QTest::addColumn<QStringList>("nodes");
    const QString maker = QStringLiteral(CLIPVANE_MAKER_URL);
    const QString e(QChar(0x2026));
    // "big " and 68 letters are the 72 code points a name may show; the number in front is not
    // counted.
    const QString big_name = QStringLiteral("3. big ") + QString(68, QLatin1Char('x')) + e;
    // The description has its own, longer limit: 4 + 296 = 300 code points.
    const QString big_description = QStringLiteral("big ") + QString(296, QLatin1Char('x')) + e;
    // Headings are read without the pictures they show on screen, and ampersands appear as copied,
    // not doubled as in the button's text. Pin buttons carry the row's number in the name, so that
    // they can be told apart when read aloud, and the plain tooltip as description.
    QTest::newRow("English") << false
                             << QStringList{"client | KOVA Clipvane | ",
                                            "text | Image history (2) | ",
                                            "button | Paste image 1 | Paste image 1",
                                            "button | Paste image 2 | Paste image 2",
                                            "text | Pinned (2) | ",
                                            "button | 1. Fish & chips && more | Fish & chips && more",
                                            "button | Unpin 1 | Unpin",
                                            "button | 2. two lines | two\nlines",
                                            "button | Unpin 2 | Unpin",
                                            "text | History (2) | ",
                                            "button | " + big_name + " | " + big_description,
                                            "button | Pin 3 | Pin",
                                            "button | 4. <b>not bold</b> | <b>not bold</b>",
                                            "button | Pin 4 | Pin",
                                            "button | Clear clipboard history | ",
                                            "button | Produced by KOVA TALO | " + maker};
    QTest::newRow("Japanese") << true
                              << QStringList{"client | KOVA Clipvane | ",
                                             "text | 画像履歴 (2) | ",
                                             "button | 画像 1 を貼り付け | 画像 1 を貼り付け",
                                             "button | 画像 2 を貼り付け | 画像 2 を貼り付け",
                                             "text | ピン留め (2) | ",
                                             "button | 1. Fish & chips && more | Fish & chips && more",
                                             "button | 1 番のピンを外す | ピンを外す",
                                             "button | 2. two lines | two\nlines",
                                             "button | 2 番のピンを外す | ピンを外す",
                                             "text | 履歴 (2) | ",
                                             "button | " + big_name + " | " + big_description,
                                             "button | 3 番をピン留め | ピン留め",
                                             "button | 4. <b>not bold</b> | <b>not bold</b>",
                                             "button | 4 番をピン留め | ピン留め",
                                             "button | 通常履歴をすべて削除 | ",
                                             "button | Produced by KOVA TALO | " + maker};
}

// Walks the tree once, checks each node by itself, and compares the collected list at the end.
void TestPopup::accessible_tree()
{
    QFETCH(bool, japanese);
    QFETCH(QStringList, nodes);
    Language language(japanese);
    DrivenController d;
    auto &c = d.controller;
    c.add_image_to_history(support::solid_image(8, 8, qRgb(1, 1, 1)));
    c.add_image_to_history(support::solid_image(8, 8, qRgb(2, 2, 2)));
    c.pinned = QStringList{QStringLiteral("Fish & chips && more"), QStringLiteral("two\nlines")};
    // Long enough that handing it over whole would be noticed in any of the text kinds asked for
    // below.
    QString big = QStringLiteral("big ") + QString(2 * 1024 * 1024, QLatin1Char('x'));
    c.history = QStringList{big, QStringLiteral("<b>not bold</b>")};
    c.popup->show_near_cursor();
    // The checks of the focus state at the end hold only in an active window.
    QVERIFY(QTest::qWaitForWindowActive(c.popup));

    QAccessibleInterface *root = accessible(c.popup);
    QVERIFY(root);
    QStringList seen;
    for (QAccessibleInterface *node : reachable(root)) {
        const QString name = node->text(QAccessible::Name);
        const QAccessible::State state = node->state();
        // The containers between the popup and its rows are skipped, but only after making sure
        // that they have no name and cannot take the focus, so a client has nothing to stop at
        // there.
        if (node != root && node->role() == QAccessible::Client) {
            QVERIFY2(name.isEmpty() && !state.focusable, qPrintable(name));
            continue;
        }
        // The same three fields in the same order as in the table. In the size limit checked next,
        // a character may take two UTF-16 units, and one unit is for the "…".
        seen << role_name(node->role()) + " | " + name + " | " + node->text(QAccessible::Description);
        // Whatever a client asks of a node, the 2 MB text never comes whole.
        for (QAccessible::Text kind : {QAccessible::Name, QAccessible::Description, QAccessible::Value,
                                       QAccessible::Help, QAccessible::Accelerator})
            QVERIFY2(node->text(kind).size() <= 2 * SPOKEN_LENGTH + 1, qPrintable(name));
        // Nothing says what a mnemonic would: there are none.
        QCOMPARE(node->text(QAccessible::Accelerator), QString());
        if (node->role() == QAccessible::Button) {
            QVERIFY(state.focusable);
            // A button holding the focus at opening would count as focus lost by the popup and
            // make it hide.
            QVERIFY(!state.focused);
            // A screen reader's "invoke".
            QVERIFY(node->actionInterface());
            QVERIFY(node->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        }
    }
    QCOMPARE(seen, nodes);

    // Opened, the popup itself has the focus, not one of its buttons.
    QVERIFY(root->state().focused);
    // With no child in focus, a client asking where the focus is gets the popup itself.
    QCOMPARE(root->focusChild(), root);
}

// A row's description: what a screen reader reads beyond the row's name.
void TestPopup::accessible_description_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("description");
    const QString e(QChar(0x2026));
    // Exactly the limit, so one more code point must bring the "…" and none must not.
    const QString a300(300, QLatin1Char('a'));
    const QString emoji = QStringLiteral("😀");
    QTest::newRow("short, whole") << QStringLiteral("call Anna") << QStringLiteral("call Anna");
    QTest::newRow("300 code points: no ellipsis") << a300 << a300;
    QTest::newRow("301: 300 and the ellipsis") << a300 + QLatin1Char('b') << a300 + e;
    // 299 letters and the emoji are 300 code points but 301 UTF-16 units. The limit counts code
    // points, so the emoji stays whole and the "b" after it is cut.
    QTest::newRow("a pair is never split") << QString(299, QLatin1Char('a')) + emoji + QLatin1Char('b')
                                           << QString(299, QLatin1Char('a')) + emoji + e;
    // Unlike the label, the description keeps line ends and tabs as they are.
    QTest::newRow("line breaks and tabs kept") << QStringLiteral("one\r\ntwo\n\tthree")
                                               << QStringLiteral("one\r\ntwo\n\tthree");
    // White space at both ends is dropped before counting, the ideographic space included, so the
    // 300 letters remain and no "…" is added.
    QTest::newRow("white space at the ends is not counted")
        << QStringLiteral("\n\n \u3000") + a300 + QStringLiteral("\r\n ") << a300;
    QTest::newRow("markup is text") << QStringLiteral("<i>x</i> &amp;") << QStringLiteral("<i>x</i> &amp;");
    QTest::newRow("10 MB on one line") << QString(10 * 1024 * 1024, QLatin1Char('z')) << QString(300, QLatin1Char('z')) + e;
    QString lines;
    // Numbers are padded to six digits, so each line has 5 + 6 + 1 = 12 characters and 300
    // characters are exactly 25 lines. The cut thus falls right after a line end, which stays in
    // front of the "…".
    for (int i = 0; i < 200000; ++i)
        lines += QStringLiteral("line %1\n").arg(i, 6, 10, QLatin1Char('0'));
    QTest::newRow("200,000 lines") << lines << lines.left(300) + e;
}

// Works on a popup that was never shown: the description comes from the row itself, not from the
// window.
void TestPopup::accessible_description()
{
    QFETCH(QString, text);
    QFETCH(QString, description);
    DrivenController d;
    d.controller.history = QStringList{text};
    d.controller.popup->rebuild();
    QPushButton *row = rows(d.controller.popup)[0].text;
    QCOMPARE(accessible(row)->text(QAccessible::Description), description);
    QVERIFY(row->toolTip() == text);  // the tooltip keeps the whole text
}

// A screen reader's "invoke" of a button does what a click does, and leaves the
// focus with the popup, so that the popup does not hide under it.
void TestPopup::accessible_press_data()
{
    // One word for each kind of button. The credit button is the else branch in the test, so a
    // mistyped word would end up there.
    QTest::addColumn<QString>("target");
    QTest::newRow("text row") << "row";
    QTest::newRow("pin button") << "pin";
    QTest::newRow("image button") << "image";
    QTest::newRow("clear button") << "clear";
    QTest::newRow("credit button") << "credit";
}

// The five buttons fall into two groups: the text row and the image paste and hide the popup,
// while the other three leave it open with the clipboard untouched.
void TestPopup::accessible_press()
{
    QFETCH(QString, target);
    const QUrl maker(QStringLiteral(CLIPVANE_MAKER_URL));
    // Set up before the popup, so that the address opened by the credit button arrives here and
    // can be compared.
    UrlCatcher catcher(maker);
    TemporaryPins pins;
    DrivenController d;
    auto &c = d.controller;
    fill_pins_and_recent(c);
    c.add_image_to_history(support::solid_image(8, 8, qRgb(10, 20, 30)));
    // A known text, so that "nothing pasted" can be told from "pasted" at the end.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    c.popup->show_near_cursor();
    QVERIFY(QTest::qWaitForWindowActive(c.popup));

    QPushButton *button = nullptr;
    // Index 4 comes after the three pins and the first recent text, so the row is "recent 2".
    if (target == QLatin1String("row"))
        button = rows(c.popup)[4].text;
    else if (target == QLatin1String("pin"))
        button = rows(c.popup)[0].pin;
    else if (target == QLatin1String("image"))
        button = qobject_cast<QPushButton *>(grid(c.popup)->itemAtPosition(0, 0)->widget());
    else if (target == QLatin1String("clear"))
        button = widget_in_main_layout<QPushButton>(c.popup, QStringLiteral("Clear clipboard history"));
    else
        button = widget_in_main_layout<QPushButton>(c.popup, QStringLiteral("Produced by KOVA TALO"));
    QVERIFY(button);
    // Qt may carry out this press with a short delay, as an animated click, so the effects below
    // are waited for and not read at once.
    accessible(button)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // A mouse click would have moved the focus to the button here; that difference is what keeps
    // the popup open.
    QCOMPARE(QApplication::focusWidget(), c.popup);

    if (target == QLatin1String("row")) {
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("recent 2"));
        QVERIFY(!c.popup->isVisible());
    } else if (target == QLatin1String("image")) {
        // The clipboard held a text until now, so its image is null until the paste has happened.
        QTRY_VERIFY(!QGuiApplication::clipboard()->image().isNull());
        QCOMPARE(QGuiApplication::clipboard()->image().pixel(0, 0), qRgb(10, 20, 30));
        QVERIFY(!c.popup->isVisible());
    } else {
        if (target == QLatin1String("pin"))
            QTRY_VERIFY(!c.pinned.contains(QStringLiteral("pin 1")));
        else if (target == QLatin1String("clear"))
            QTRY_VERIFY(c.history.isEmpty());
        else
            QTRY_COMPARE(catcher.urls, QList<QUrl>{maker});
        // The popup stays open and keeps the focus.
        QVERIFY(c.popup->isVisible());
        // Checked again after the action, since pin and clear rebuild the content and a new button
        // could have taken the focus.
        QCOMPARE(QApplication::focusWidget(), c.popup);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    }
}

// The catcher has to be in place before the click. click() acts within the call, so the address is
// there without waiting, and the history must be untouched.
void TestPopup::credit_button_opens_maker_page()
{
    const QUrl maker(QStringLiteral(CLIPVANE_MAKER_URL));
    UrlCatcher catcher(maker);

    DrivenController d;
    d.controller.history = QStringList{QStringLiteral("x")};
    d.controller.popup->show_near_cursor();
    auto *credit = widget_in_main_layout<QPushButton>(d.controller.popup, QStringLiteral("Produced by KOVA TALO"));
    QVERIFY(credit);
    QVERIFY(credit->isFlat());
    QCOMPARE(credit->toolTip(), QStringLiteral(CLIPVANE_MAKER_URL));
    QCOMPARE(credit->cursor().shape(), Qt::PointingHandCursor);
    credit->click();
    QCOMPARE(catcher.urls, QList<QUrl>{maker});
    QCOMPARE(d.controller.history, QStringList{QStringLiteral("x")});
}

void TestPopup::key_handling_data()
{
    // Keys and modifiers are stored as int. Qt Test compares the type of each value with that of
    // its column, which is why the enum values below are cast.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("pasted");  // empty: nothing pasted
    QTest::addColumn<bool>("hides");
    QTest::addColumn<bool>("handled");
    const int none = Qt::NoModifier;
    QTest::newRow("1 is the first pin") << int(Qt::Key_1) << none << "pin 1" << true << true;
    QTest::newRow("4 is the first recent text") << int(Qt::Key_4) << none << "recent 1" << true << true;
    // The keypad and Ctrl modifiers make no difference to a digit: both still paste row 4.
    QTest::newRow("keypad 4") << int(Qt::Key_4) << int(Qt::KeypadModifier) << "recent 1" << true << true;
    QTest::newRow("Ctrl+4") << int(Qt::Key_4) << int(Qt::ControlModifier) << "recent 1" << true << true;
    QTest::newRow("8 is the last row") << int(Qt::Key_8) << none << "recent 5" << true << true;
    // With eight rows, 9 names no row. The event is left unhandled and the popup stays open, the
    // same as for a letter.
    QTest::newRow("9 has no row") << int(Qt::Key_9) << none << "" << false << false;
    QTest::newRow("keypad 9 has no row") << int(Qt::Key_9) << int(Qt::KeypadModifier) << "" << false << false;
    QTest::newRow("0 is no row key") << int(Qt::Key_0) << none << "" << false << false;
    QTest::newRow("a letter") << int(Qt::Key_A) << none << "" << false << false;
    // Escape is handled and hides, but the clipboard keeps its text.
    QTest::newRow("Escape hides") << int(Qt::Key_Escape) << none << "" << true << true;
}

// Checks that the four effects of a key agree: event accepted, clipboard set, own change flagged,
// popup hidden.
void TestPopup::key_handling()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, pasted);
    QFETCH(bool, hides);
    QFETCH(bool, handled);
    DrivenController d;
    fill_pins_and_recent(d.controller);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    d.controller.popup->show_near_cursor();

    // Built and sent by hand instead of through keyClick(), because the accepted flag can be read
    // only from an event the test still owns.
    QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
    QApplication::sendEvent(d.controller.popup, &press);
    QCOMPARE(press.isAccepted(), handled);
    QCOMPARE(QGuiApplication::clipboard()->text(), pasted.isEmpty() ? QStringLiteral("before") : pasted);
    // The flag is raised exactly when a text was pasted. Left raised after a key that pasted
    // nothing, it would belong to no change of the popup's own.
    QCOMPARE(d.controller.ignore_next_clipboard_change, !pasted.isEmpty());
    QCOMPARE(d.controller.popup->isVisible(), !hides);
}

// A digit is the key pressed, not the character it types: Windows' virtual key
// (VK_1 to VK_9, VK_NUMPAD1 to VK_NUMPAD9) decides when the event carries one,
// Qt's key otherwise (an on-screen keyboard's VK_PACKET, synthesised events).
void TestPopup::digit_is_the_key_pressed_data()
{
    QTest::addColumn<quint32>("native");  // Windows' virtual key; 0: none
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("index");  // into the 8 rows on screen; -1: nothing pasted
    const int none = Qt::NoModifier;
    const int shift = Qt::ShiftModifier;
    const int keypad = Qt::KeypadModifier;
    // 0x32 is the virtual key of the digit 2, and the row index is the distance from 0x31: 0x32 -
    // 0x31 = 1.
    QTest::newRow("2") << 0x32u << int(Qt::Key_2) << none << 1;
    // Qt reports the typed character, "@", as the key. The native key still says 2, so the row is
    // found.
    QTest::newRow("Shift held: 2 types @") << 0x32u << int(Qt::Key_At) << shift << 1;
    QTest::newRow("Ctrl+Shift held: 2 types @") << 0x32u << int(Qt::Key_At) << int(Qt::ShiftModifier | Qt::ControlModifier) << 1;
    QTest::newRow("Shift held: 8 types *") << 0x38u << int(Qt::Key_Asterisk) << shift << 7;
    // 0x39 leads to index 8, one past the last of eight rows, so nothing is pasted.
    QTest::newRow("Shift held: 9 has no row") << 0x39u << int(Qt::Key_ParenLeft) << shift << -1;
    // On this layout the digits need Shift, so Qt's key is "&" while the native key is that of the
    // digit 1.
    QTest::newRow("AZERTY: 1 types &") << 0x31u << int(Qt::Key_Ampersand) << none << 0;
    QTest::newRow("AZERTY: 2 types é") << 0x32u << int(Qt::Key_Eacute) << none << 1;
    QTest::newRow("AZERTY: Shift+1 types 1") << 0x31u << int(Qt::Key_1) << shift << 0;
    // 0x30 is the digit 0, which lies below the range, whatever character it types.
    QTest::newRow("AZERTY: 0 types à") << 0x30u << int(Qt::Key_Agrave) << none << -1;
    // The keypad has a range of its own starting at 0x61, so 0x63 gives 0x63 - 0x61 = 2.
    QTest::newRow("keypad 3") << 0x63u << int(Qt::Key_3) << keypad << 2;
    QTest::newRow("keypad 3 with Shift") << 0x63u << int(Qt::Key_3) << int(Qt::KeypadModifier | Qt::ShiftModifier) << 2;
    QTest::newRow("keypad 9 has no row") << 0x69u << int(Qt::Key_9) << keypad << -1;
    // Without Num Lock the system sends End, 0x23, for this key, so it is no digit by either
    // reading.
    QTest::newRow("keypad 1 without Num Lock is End") << 0x23u << int(Qt::Key_End) << keypad << -1;
    // 0xE7 says that a character was sent and not which key, so Qt's key decides: 5 gives index 4.
    // In the next row "@" is no digit, and nothing is pasted.
    QTest::newRow("on-screen keyboard's 5") << 0xE7u << int(Qt::Key_5) << none << 4;
    QTest::newRow("on-screen keyboard's @") << 0xE7u << int(Qt::Key_At) << none << -1;
    // A native key of 0 counts as none, and Qt's key is used on its own.
    QTest::newRow("no native key: Qt's 4") << 0u << int(Qt::Key_4) << none << 3;
    QTest::newRow("no native key: @") << 0u << int(Qt::Key_At) << shift << -1;
    QTest::newRow("a letter") << 0x41u << int(Qt::Key_A) << none << -1;
}

// The table's indexes go into visible_items, so the list must have its eight entries before the
// key is sent.
void TestPopup::digit_is_the_key_pressed()
{
    QFETCH(quint32, native);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, index);
    DrivenController d;
    fill_pins_and_recent(d.controller);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    d.controller.popup->show_near_cursor();
    QCOMPARE(d.controller.popup->visible_items.size(), 8);

    // The last three arguments are the native scan code, virtual key and modifiers; only the
    // middle one carries anything.
    QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), 0, native, 0);
    QApplication::sendEvent(d.controller.popup, &press);
    // Where a text was pasted, the popup has already hidden by now, so visible_items has to keep
    // its entries past the hide.
    QCOMPARE(QGuiApplication::clipboard()->text(),
             index < 0 ? QStringLiteral("before") : d.controller.popup->visible_items[index]);
    QCOMPARE(d.controller.popup->isVisible(), index < 0);
}

// Digits refer to the rows the user sees, not to the history as it stands now.
void TestPopup::keys_follow_rows_on_screen()
{
    DrivenController d;
    d.controller.history = QStringList{QStringLiteral("shown 1"), QStringLiteral("shown 2")};
    d.controller.popup->show_near_cursor();
    const QStringList before = structure(d.controller.popup);
    d.copy_text(QStringLiteral("copied while open"));
    // From here the history has three texts and the screen two rows. Key 3 would paste if it went
    // by the history, and key 1 would paste the new text instead of "shown 1".
    QCOMPARE(d.controller.history.first(), QStringLiteral("copied while open"));
    QCOMPARE(structure(d.controller.popup), before);

    QTest::keyClick(d.controller.popup, Qt::Key_3);  // no third row on screen
    QVERIFY(d.controller.popup->isVisible());
    // Nothing was pasted, so the clipboard still holds what was copied last.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("copied while open"));
    QTest::keyClick(d.controller.popup, Qt::Key_1);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("shown 1"));
}

void TestPopup::click_rebuilds_at_once_data()
{
    QTest::addColumn<QStringList>("pins");
    QTest::addColumn<QString>("target");  // "pin <row>" or "clear"
    QTest::addColumn<QStringList>("expected");
    const QStringList pins{"pin 1", "pin 2", "pin 3"};
    const QStringList images{"label 📷 Image history (1)", "grid 1"};
    const QStringList tail{"button Clear clipboard history", "button Produced by KOVA TALO"};
    // Row 5 is "recent 2". It moves to the end of the pins and becomes row 4, and "recent 1" takes
    // number 5.
    QTest::newRow("pin a recent text")
        << pins << "pin 5"
        << images + QStringList{"label 📌 Pinned (4)", "row 1. pin 1 | 📌", "row 2. pin 2 | 📌", "row 3. pin 3 | 📌",
                                "row 4. recent 2 | 📌", "label 📋 History (4)", "row 5. recent 1 | ＋",
                                "row 6. recent 3 | ＋", "row 7. recent 4 | ＋", "row 8. recent 5 | ＋"}
               + tail;
    // The unpinned text goes to the front of the history, right after the pins left, so it becomes
    // row 3.
    QTest::newRow("unpin the first pin")
        << pins << "pin 1"
        << images + QStringList{"label 📌 Pinned (2)", "row 1. pin 2 | 📌", "row 2. pin 3 | 📌", "label 📋 History (6)",
                                "row 3. pin 1 | ＋", "row 4. recent 1 | ＋", "row 5. recent 2 | ＋",
                                "row 6. recent 3 | ＋", "row 7. recent 4 | ＋", "row 8. recent 5 | ＋"}
               + tail;
    // Clearing takes the images as well as the recent texts; neither of their headings remains.
    QTest::newRow("clear keeps the pins")
        << pins << "clear"
        << QStringList{"label 📌 Pinned (3)", "row 1. pin 1 | 📌", "row 2. pin 2 | 📌", "row 3. pin 3 | 📌"} + tail;
    // Once nothing is left the popup shows its message alone, without the buttons at the bottom.
    QTest::newRow("clear without pins") << QStringList() << "clear"
                                        << QStringList{"label Clipboard history is empty"};
}

// Looks at the popup three times: right after the click, after the deferred deletions, and after
// it has hidden and been opened again.
void TestPopup::click_rebuilds_at_once()
{
    QFETCH(QStringList, pins);
    QFETCH(QString, target);
    QFETCH(QStringList, expected);
    DrivenController d;
    auto &c = d.controller;
    fill_pins_and_recent(c);
    c.pinned = pins;
    c.add_image_to_history(support::solid_image(8, 8, qRgb(1, 1, 1)));
    c.popup->show_near_cursor();
    QVERIFY(QTest::qWaitForWindowActive(c.popup));
    // Clears what earlier rebuilds left, so the surplus counted below comes from this click.
    release_deferred();
    const QPoint corner = c.popup->pos();
    const int height = c.popup->height();

    // "pin 5" means the pin button of row 5: mid(4) leaves the number, and rows count from 1. A
    // QPointer is used so that the deletion of the button can be seen further down.
    QPointer<QPushButton> button = target == QLatin1String("clear")
        ? widget_in_main_layout<QPushButton>(c.popup, QStringLiteral("Clear clipboard history"))
        : rows(c.popup)[target.mid(4).toInt() - 1].pin;
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    // Taken straight after the click, before any event is processed: the new size has to be in
    // place by then, not after a later layout pass.
    const QSize resized = c.popup->size();

    QCOMPARE(structure(c.popup), expected);
    QVERIFY(c.popup->isVisible());
    QCOMPARE(c.popup->pos(), corner);  // resized, not placed again
    // Pinning and unpinning only move a row between the sections, so a smaller height is asked for
    // just when the list is cleared.
    if (target == QLatin1String("clear"))
        QVERIFY(c.popup->height() < height);
    QCOMPARE(c.popup->visible_items.size(), rows(c.popup).size());

    // The old widgets go by deferred deletion, the clicked one included.
    QVERIFY(button);
    // The button has to outlive its own click, as its signal is still being handled while the
    // content is rebuilt. So it is hidden at once and deleted later.
    QVERIFY(!button->isVisible());
    QVERIFY(row_widgets(c.popup) > widgets_in_layouts(c.popup));
    release_deferred();
    // After the flush nothing of the old content remains, and the two counts agree again.
    QVERIFY(!button);
    QCOMPARE(row_widgets(c.popup), widgets_in_layouts(c.popup));

    // The press gave the button the focus: the popup hides shortly after.
    QTRY_VERIFY(!c.popup->isVisible());

    // The size taken at the click is the one the same content gets when shown afresh.
    c.popup->show_near_cursor();
    QCOMPARE(c.popup->size(), resized);
}

// A screen reader's invoke leaves the popup open: a rebuild while it is open
// keeps the list where the user was (as far as the new content reaches), from
// the first moment the new rows show; a fresh opening starts at the top.
void TestPopup::rebuild_while_open_keeps_the_scroll_position_data()
{
    QTest::addColumn<QString>("target");  // "pin <row>" or "clear"
    QTest::addColumn<bool>("clamped");
    // Unpinning moves the text to the history, so there are still 105 rows and the content reaches
    // as far down as before.
    QTest::newRow("unpin row 80") << "pin 80" << false;
    // Clearing takes away the five recent rows and their heading, so the old position lies beyond
    // the new end and the bar stops at its new maximum.
    QTest::newRow("clear, scrolled to the end") << "clear" << true;
}

// Uses the accessible press, because a mouse click would give the button the focus and make the
// popup hide.
void TestPopup::rebuild_while_open_keeps_the_scroll_position()
{
    QFETCH(QString, target);
    QFETCH(bool, clamped);
    TemporaryPins file;
    DrivenController d;
    auto &c = d.controller;
    for (int i = 1; i <= 100; ++i)
        c.pinned << QStringLiteral("pin %1").arg(i);
    for (int i = 1; i <= 5; ++i)
        c.history << QStringLiteral("recent %1").arg(i);
    c.popup->show_near_cursor();
    QVERIFY(QTest::qWaitForWindowActive(c.popup));
    auto *scroll = c.popup->findChild<QScrollArea *>();
    QScrollBar *bar = scroll->verticalScrollBar();
    QCOMPARE(bar->value(), 0);

    QPushButton *button = nullptr;
    if (target == QLatin1String("clear")) {
        button = widget_in_main_layout<QPushButton>(c.popup, QStringLiteral("Clear clipboard history"));
        bar->setValue(bar->maximum());
    } else {
        // Row 80 is far below the first screenful, so bringing it into view moves the bar off 0,
        // which the check below depends on.
        button = rows(c.popup)[target.mid(4).toInt() - 1].pin;
        scroll->ensureWidgetVisible(button);
    }
    QVERIFY(button);
    const int before = bar->value();
    QVERIFY(before > 0);
    // Connected after the scrolling above, so it records just the moves that the rebuild causes.
    QSignalSpy moves(bar, &QScrollBar::valueChanged);
    accessible(button)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    if (clamped)
        QTRY_VERIFY(c.history.isEmpty());
    else
        QTRY_COMPARE(c.pinned.size(), 99);
    QVERIFY(c.popup->isVisible());
    // Evaluated at each use, since the maximum changes with the new content.
    const auto kept = [&] { return clamped ? bar->maximum() : before; };
    QVERIFY2(bar->value() == kept(), qPrintable(QStringLiteral("%1, was %2").arg(bar->value()).arg(before)));
    // The position is checked before and after pending events are processed, as a layout that runs
    // late could still move the bar.
    QCoreApplication::processEvents();
    QVERIFY2(bar->value() == kept(), qPrintable(QStringLiteral("%1, was %2").arg(bar->value()).arg(before)));
    if (clamped)
        QVERIFY2(bar->maximum() > 0 && bar->maximum() < before,
                 qPrintable(QStringLiteral("maximum %1, was %2").arg(bar->maximum()).arg(before)));
    // Never the top for a moment.
    for (const QList<QVariant> &move : moves)
        QVERIFY(move.first().toInt() > 0);

    // Hiding ends the opening, so the position is not carried over to the next one.
    c.popup->hide();
    c.popup->show_near_cursor();
    QCOMPARE(bar->value(), 0);
}

// A hide the popup did not ask for (the system minimising it) leaves its rows;
// its own hides release them.
void TestPopup::minimised_keeps_its_rows()
{
    // Minimising and hiding both take the window off the screen, but only hide() lets the rows go.
    DrivenController d;
    fill_pins_and_recent(d.controller);
    ClipboardPopup *popup = d.controller.popup;
    popup->show_near_cursor();
    QVERIFY(QTest::qWaitForWindowActive(popup));
    popup->setWindowState(Qt::WindowMinimized);
    // Qt still counts a minimised window as visible, so isVisible() cannot tell the two cases
    // apart.
    QVERIFY(popup->isVisible());
    QCOMPARE(rows(popup).size(), 8);
    // Had the rows been released, they would be deleted here; all eight are still there
    // afterwards.
    release_deferred();
    QCOMPARE(rows(popup).size(), 8);
    QVERIFY(rows(popup)[0].text);

    popup->setWindowState(Qt::WindowNoState);
    popup->hide();
    // The rows leave the layout within hide() itself, so the count is 0 before any deferred
    // deletion has run.
    QCOMPARE(rows(popup).size(), 0);
}

void TestPopup::focus_loss_hides_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("an own button takes the focus") << "button";
    QTest::newRow("Tab") << "tab";
    // The focus returning to the popup does not call off the hide that its loss has set going.
    QTest::newRow("focus comes back at once") << "back";
    QTest::newRow("another window becomes active") << "window";
}

// In each of the four cases the popup has to hide by itself after the same delay.
void TestPopup::focus_loss_hides()
{
    QFETCH(QString, how);
    DrivenController d;
    ClipboardPopup *popup = d.controller.popup;
    d.controller.history = QStringList{QStringLiteral("a"), QStringLiteral("b")};
    popup->show_near_cursor();
    QVERIFY(QTest::qWaitForWindowActive(popup));
    QCOMPARE(QApplication::focusWidget(), popup);

    QWidget other;
    QElapsedTimer since_focus_left;
    // Started before the focus moves, so the time measured cannot be shorter than the real one.
    since_focus_left.start();
    if (how == QLatin1String("button")) {
        rows(popup)[1].text->setFocus();
    } else if (how == QLatin1String("tab")) {
        QTest::keyClick(popup, Qt::Key_Tab);
        QVERIFY(qobject_cast<QPushButton *>(QApplication::focusWidget()));
    } else if (how == QLatin1String("back")) {
        rows(popup)[0].text->setFocus();
        popup->setFocus();
        QCOMPARE(QApplication::focusWidget(), popup);
    }
    if (how != QLatin1String("window")) {
        QVERIFY(popup->isVisible());  // not at once
    } else {
        other.show();
        other.activateWindow();
    }
    QVERIFY(support::step_until([popup] { return !popup->isVisible(); }));
    // 120 ms, as wide as a loaded machine may stretch it, and far short of 2 s.
    const qint64 hidden_after = since_focus_left.elapsed();
    // The lower limit is a little under 120 ms because a timer may fire slightly early.
    QVERIFY2(hidden_after >= 100 && hidden_after <= 1000, QByteArray::number(hidden_after) + " ms");
    // Losing the focus changes nothing in the history; it just closes the popup.
    QCOMPARE(d.controller.history.size(), 2);
}

// The popup goes 12 px right of and below the pointer; on an axis where it does not fit, it goes
// 12 px to the other side. At (1900, 1000) with 500 x 300: 1900 - 12 - 500 = 1388 and 1000 - 12 -
// 300 = 688.
void TestPopup::placement_data()
{
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QPoint>("expected");
    const QRect desk(0, 0, 1920, 1040);
    const QSize popup(500, 300);
    QTest::newRow("top left") << QPoint(100, 100) << popup << desk << QPoint(112, 112);
    QTest::newRow("top right") << QPoint(1900, 100) << popup << desk << QPoint(1388, 112);
    QTest::newRow("bottom left") << QPoint(100, 1000) << popup << desk << QPoint(112, 688);
    QTest::newRow("bottom right") << QPoint(1900, 1000) << popup << desk << QPoint(1388, 688);
    // An area that does not start at (0, 0) shows whether the edges are taken from the area itself
    // or just from its size.
    const QRect second(1920, 200, 1280, 720);  // right 3199, bottom 919
    QTest::newRow("area off the origin, top left") << QPoint(1930, 210) << popup << second << QPoint(1942, 222);
    QTest::newRow("area off the origin, bottom right") << QPoint(3190, 910) << popup << second << QPoint(2678, 598);
    // On the right 312 + 800 goes past the edge, and on the left 300 - 12 - 800 = -512 is outside
    // as well, so x is set to the left edge.
    QTest::newRow("flip past the left edge is pushed back")
        << QPoint(300, 100) << QSize(800, 200) << QRect(0, 0, 1000, 800) << QPoint(0, 112);
    // When the popup is larger than the area its top left corner is kept in view, and the far
    // sides run over the edge.
    QTest::newRow("larger than the area: top left, no right or bottom clamp")
        << QPoint(400, 300) << QSize(900, 700) << QRect(0, 0, 800, 600) << QPoint(0, 0);
    QTest::newRow("larger than an area off the origin")
        << QPoint(500, 350) << QSize(900, 700) << QRect(100, 50, 800, 600) << QPoint(100, 50);
    // 612 + 387 = 999, which equals the area's right(), so the popup stays on the right.
    QTest::newRow("popup ending on the right edge stays right")
        << QPoint(600, 100) << QSize(387, 200) << QRect(0, 0, 1000, 800) << QPoint(612, 112);
    // 612 + 388 = 1000 is past right(), which is 999, so the popup flips: 600 - 12 - 388 = 200.
    QTest::newRow("one pixel wider flips")
        << QPoint(600, 100) << QSize(388, 200) << QRect(0, 0, 1000, 800) << QPoint(200, 112);
    QTest::newRow("popup ending on the bottom edge stays below")
        << QPoint(100, 500) << QSize(400, 287) << QRect(0, 0, 1000, 800) << QPoint(112, 512);
    // The same limit downwards: 512 + 288 = 800 is past bottom(), 799, so y becomes 500 - 12 - 288
    // = 200.
    QTest::newRow("one pixel taller flips")
        << QPoint(100, 500) << QSize(400, 288) << QRect(0, 0, 1000, 800) << QPoint(112, 200);
    QTest::newRow("negative coordinates, ending on the right edge")
        << QPoint(-300, 500) << QSize(287, 200) << QRect(-1280, 0, 1280, 1024) << QPoint(-288, 512);
    // The area ends at x = -1. -288 + 288 = 0 is past that, so x becomes -300 - 12 - 288 = -600;
    // with a width of 287 the sum is -1 and the popup stays.
    QTest::newRow("negative coordinates, one pixel more")
        << QPoint(-300, 500) << QSize(288, 200) << QRect(-1280, 0, 1280, 1024) << QPoint(-600, 512);
}

// place_near() is static and works from its arguments alone, so the areas in the table need no
// matching screens.
void TestPopup::placement()
{
    QFETCH(QPoint, pointer);
    QFETCH(QSize, size);
    QFETCH(QRect, area);
    QFETCH(QPoint, expected);
    QCOMPARE(ClipboardPopup::place_near(pointer, size, area), expected);
}

// main() gives the offscreen platform screens with gaps between them:
// A (0,0 1280x800, primary), B (1400,0 1024x768) and C (2500,0 800x600).
void TestPopup::shows_on_pointer_screen_data()
{
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<QRect>("area");
    const QRect a(0, 0, 1280, 800);
    const QRect b(1400, 0, 1024, 768);
    QTest::newRow("A, bottom right") << QPoint(1270, 790) << a;
    QTest::newRow("B, top left") << QPoint(1410, 10) << b;
    QTest::newRow("B, bottom right") << QPoint(2410, 760) << b;
    // x = 1340 lies in the gap between 1280 and 1400, where there is no screen, so the primary
    // screen's area is used.
    QTest::newRow("between the screens: primary") << QPoint(1340, 300) << a;
}

void TestPopup::shows_on_pointer_screen()
{
    QFETCH(QPoint, pointer);
    QFETCH(QRect, area);
    if (QGuiApplication::screens().size() < 2)
        QSKIP("needs the two offscreen screens set up by main()");
    DrivenController d;
    fill_pins_and_recent(d.controller);
    QCursor::setPos(pointer);
    // Confirms that the platform took the pointer position; otherwise a wrong place below would
    // have the wrong cause.
    QCOMPARE(QCursor::pos(), pointer);
    d.controller.popup->show_near_cursor();
    QVERIFY(d.controller.popup->isVisible());
    // The expected place is worked out with the popup's real size, so the test is just about which
    // screen's area was used.
    QCOMPARE(d.controller.popup->pos(), ClipboardPopup::place_near(pointer, d.controller.popup->size(), area));
}

// Showing an open popup again must give the same result as opening a hidden one.
void TestPopup::show_again_rebuilds_at_pointer()
{
    DrivenController d;
    ClipboardPopup *popup = d.controller.popup;
    d.controller.history = QStringList{QStringLiteral("first")};
    QCursor::setPos(150, 120);
    popup->show_near_cursor();
    QCOMPARE(popup->pos(), QPoint(162, 132));
    for (int i = 2; i <= 8; ++i)
        d.copy_text(QStringLiteral("copied %1").arg(i));
    // Seven texts were copied while the popup was open, yet it still shows the one row it was
    // opened with.
    QCOMPARE(rows(popup).size(), 1);

    // Shown again while open, near the bottom: placed with its new height.
    const QPoint pointer(200, 780);
    QCursor::setPos(pointer);
    popup->show_near_cursor();
    QCOMPARE(rows(popup).size(), 8);
    QCOMPARE(rows(popup)[0].text->text(), QStringLiteral("1. copied 8"));
    // Size and position are kept here and compared with those of a fresh opening below. A popup
    // placed by its old height of one row would differ in y.
    const QSize size = popup->size();
    const QPoint pos = popup->pos();
    QVERIFY(QTest::qWaitForWindowActive(popup));
    QCOMPARE(QApplication::focusWidget(), popup);
    popup->hide();
    popup->show_near_cursor();
    QCOMPARE(size, popup->size());
    QCOMPARE(pos, popup->pos());
    // There is room on the right, so x is 200 + 12.
    QCOMPARE(pos.x(), 212);
    // Below y = 780 only 20 px of the screen are left, so the popup has to be above the pointer.
    QVERIFY(pos.y() < pointer.y());
}

// main() gives the offscreen platform a third, narrow screen: C (2500,0 800x600).
// Qt stops adjustSize at two thirds of the screen the window is on (533 px
// here), and it is on the screen of its last opening until it is moved.
void TestPopup::width_asked_for_on_a_narrow_screen()
{
    if (QGuiApplication::screens().size() < 3)
        QSKIP("needs the narrow offscreen screen set up by main()");
    DrivenController d;
    // Four images fill one line of the grid, which makes the content wider than the 460 px
    // minimum; thirty pins are more than 600 px can hold, so the scroll bar needs room too.
    auto &c = d.controller;
    for (int i = 0; i < 4; ++i)
        c.add_image_to_history(support::solid_image(40, 30, qRgb(i * 50, 0, 0)));
    for (int i = 0; i < 30; ++i)
        c.pinned << QStringLiteral("pin %1").arg(i);
    ClipboardPopup *popup = c.popup;
    const QPoint narrow(2600, 100);
    const QPoint wide(100, 100);
    QCOMPARE(QGuiApplication::screenAt(narrow)->geometry().width(), 800);
    // The order matters: it covers an opening on the narrow screen for the first time, again from
    // the same screen, and after the popup was last on the wide one.
    for (const QPoint &pointer : {narrow, narrow, wide, narrow}) {
        QCursor::setPos(pointer);
        popup->show_near_cursor();
        const int asked = qBound(460, popup->sizeHint().width(), 680);
        // Two thirds of 800 is 533. If the content asked for less than that, a width stopped by
        // adjustSize would not show up here.
        QVERIFY2(asked > 800 * 2 / 3, qPrintable(QString::number(asked)));
        QVERIFY2(popup->width() == asked,
                 qPrintable(QStringLiteral("%1 px at %2,%3; the content asks for %4")
                                .arg(popup->width()).arg(pointer.x()).arg(pointer.y()).arg(asked)));
        // Goes by the centre, so the popup has to be mostly on the screen of the pointer and not
        // merely touch it.
        QVERIFY(QGuiApplication::screenAt(popup->geometry().center()) == QGuiApplication::screenAt(pointer));
        // Every thumbnail and every pin button lies left of the scroll bar.
        auto *scroll = popup->findChild<QScrollArea *>();
        // Where no bar is shown the whole width is free, and the popup's own edge is the limit.
        const int bar_left = scroll->verticalScrollBar()->isVisible()
                                 ? scroll->verticalScrollBar()->mapTo(popup, QPoint(0, 0)).x()
                                 : popup->width();
        // Buttons of an earlier opening may still wait for their deletion; those are hidden and
        // are passed over by the test inside the loop.
        for (QPushButton *button : content_of(popup)->findChildren<QPushButton *>())
            if (button->isVisibleTo(popup))
                QVERIFY2(button->mapTo(popup, QPoint(button->width(), 0)).x() <= bar_left,
                         qPrintable(describe(button)));
        // Hidden between rounds, so that each one is a new opening and not a rebuild of an open
        // popup.
        popup->hide();
    }
}

// Run alone by ctest with no screen at all (a remote session between two
// connections): nothing that reads a screen fails, the size is the content's
// with no screen edge to keep to, and a row's tooltip waits for a screen. Qt
// makes no window while there is no screen ("Cannot create window: no screens
// available"), so the popup makes its own while one is there, at construction,
// and the hotkey's showing is not driven here.
void TestPopup::no_screen_is_no_fault()
{
    if (!QGuiApplication::screens().isEmpty())
        QSKIP("needs the offscreen platform without screens (CLIPVANE_TEST_SCREENS=none)");
    QVERIFY(!QGuiApplication::primaryScreen());
    // Building the controller is part of the test: it reads the screens' ratio, and here there is
    // no screen to read it from.
    DrivenController d;
    auto &c = d.controller;
    for (int i = 0; i < 100; ++i)
        c.pinned << QStringLiteral("pin %1").arg(i);
    c.add_image_to_history(support::solid_image(40, 30, qRgb(1, 2, 3)));
    ClipboardPopup *popup = c.popup;
    popup->rebuild();
    QCOMPARE(rows(popup).size(), 100);
    QCOMPARE(popup->height(), main_layout(popup)->totalSizeHint().height());
    // A hundred rows of at least 38 px with 99 gaps of 5 come to 3800 + 495 = 4295 px, so a height
    // over 4000 shows that nothing has capped it.
    QVERIFY2(popup->height() > 4000, qPrintable(QString::number(popup->height())));
    QVERIFY(popup->width() >= 460 && popup->width() <= 680);
    // The right edge of a null rectangle is -1, which any popup would overstep. The expected point
    // is nevertheless the plain 12 px offset, with neither a flip nor a push.
    QCOMPARE(ClipboardPopup::place_near(QPoint(300, 200), popup->size(), QRect()), QPoint(312, 212));

    QPushButton *button = rows(popup)[0].text;
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), QPoint(305, 205));
    QApplication::sendEvent(button, &help);
    // The event has been handled by the time sendEvent() returns, so the tooltip's absence can be
    // read at once.
    QVERIFY(!QToolTip::isVisible());
}

// Settles the screens first and creates the application afterwards: the platform is chosen from
// the environment when QApplication is constructed, and a later change would have no effect.
int main(int argc, char *argv[])
{
    // Declared at the top of main() so that the file outlives the application; its destructor
    // removes it from the disk.
    QTemporaryFile screens(QDir::tempPath() + QStringLiteral("/tst_popup_screens_XXXXXX.json"));
    // On any other platform the real screens are used, and the tests that need the second or third
    // one skip themselves.
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" && screens.open()) {
        // Scaled (QT_SCALE_FACTOR), the screens have as many more pixels, so that
        // their logical sizes are the same at every scale (Qt keeps a screen's
        // origin as it is: the runs at other scales leave out the second screen).
        const double scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                                 ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                                 : 1.0;
        // Turns a logical length into device pixels: 1280 at a scale of 1.5 is written as 1920,
        // and Qt divides it back to 1280.
        const auto px = [scale](int logical) { return QByteArray::number(qRound(logical * scale)); };
        // Builds one entry of the screen list. The top edge is 0 for each screen, so they lie side
        // by side.
        const auto screen = [&px](const char *name, int x, int width, int height) {
            return QByteArray(R"({"name": ")") + name + R"(", "x": )" + px(x) + R"(, "y": 0, "width": )" + px(width)
                   + R"(, "height": )" + px(height) + "}";
        };
        if (qgetenv("CLIPVANE_TEST_SCREENS") == "none")
            screens.write(R"({"screens": []})");
        else
            screens.write("{\"screens\": [" + screen("A", 0, 1280, 800) + ", " + screen("B", 1400, 1024, 768) + ", "
                          + screen("C", 2500, 800, 600) + "]}");
        // Closing writes out what is still buffered, so that the platform finds the whole file. A
        // closed QTemporaryFile keeps its file until it is destroyed.
        screens.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens.fileName()));
    }
    QApplication app(argc, argv);
    TestPopup test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_popup.moc"
