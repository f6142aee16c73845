#include "popup/clipboard_popup.h"

#include "app/clipvane.h"
#include "app/texts.h"
#include "popup/elided_button.h"
#include "popup/preview.h"
#include "popup/text_rows.h"
#include "popup/thumbnails.h"

#include <QCursor>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString HEADING_STYLE = QStringLiteral(
    "QLabel { font-weight: 600; padding: 6px 2px 2px 2px; color: #555; }");
const QString TEXT_BUTTON_STYLE = QStringLiteral(
    "QPushButton { text-align: left; padding: 7px 10px; border: 1px solid #cfcfcf; "
    "border-radius: 7px; background: white; color: #202124; } "
    "QPushButton:hover { background: #f2f5f9; border-color: #9aa0a6; }");
const QString PIN_BUTTON_STYLE = QStringLiteral(
    "QPushButton { padding: 4px; border: 1px solid #cfcfcf; border-radius: 7px; background: white; } "
    "QPushButton:hover { background: #f2f5f9; }");
const QString IMAGE_BUTTON_STYLE = QStringLiteral(
    "QPushButton { padding: 4px; border: 1px solid #cfcfcf; border-radius: 7px; background: white; } "
    "QPushButton:hover { background: #f2f5f9; border-color: #9aa0a6; }");
const QString CREDIT_STYLE = QStringLiteral(
    "QPushButton { border: none; background: transparent; color: #777; font-size: 11px; "
    "padding: 6px 2px 2px 2px; } "
    "QPushButton:hover { color: #222; text-decoration: underline; }");
const QString EMPTY_STYLE = QStringLiteral("padding: 18px;");

constexpr int HIDE_AFTER_FOCUS_LOSS_MS = 120;
constexpr int CURSOR_OFFSET = 12;
constexpr int MIN_WIDTH = 460;
constexpr int MAX_WIDTH = 680;
// What a tooltip's frame and margins take beside its text, with room to spare.
constexpr int TOOLTIP_FRAME = 32;

// Windows' virtual keys of the digits, as Qt's Windows platform passes them on.
constexpr quint32 VK_1 = 0x31;
constexpr quint32 VK_9 = 0x39;
constexpr quint32 VK_NUMPAD1 = 0x61;
constexpr quint32 VK_NUMPAD9 = 0x69;

// The digit key pressed, 0 to 8 for 1 to 9, whatever it types: with Shift still
// held from the hotkey 2 types "@", and a French keyboard's top row types "&",
// "é"... unshifted. A key that comes without one of those virtual keys (an
// on-screen keyboard's VK_PACKET, a synthesised event) is Qt's Key_1 to Key_9.
int digit_index(const QKeyEvent &event)
{
    const quint32 native = event.nativeVirtualKey();
    if (native >= VK_1 && native <= VK_9)
        return int(native - VK_1);
    if (native >= VK_NUMPAD1 && native <= VK_NUMPAD9)
        return int(native - VK_NUMPAD1);
    const int key = event.key();
    if (key >= Qt::Key_1 && key <= Qt::Key_9)
        return key - Qt::Key_1;
    return -1;
}

void open_maker_page() { QDesktopServices::openUrl(QUrl(QStringLiteral(CLIPVANE_MAKER_URL))); }

QString image_tooltip(int index)
{
    return IS_JA ? QStringLiteral("画像 %1 を貼り付け").arg(index + 1) : QStringLiteral("Paste image %1").arg(index + 1);
}

// A pin button shows only a glyph: a screen reader says what it does to which
// row, in the word order of the language ("Unpin 3", "3 番のピンを外す").
QString pin_button_name(int number, bool pinned)
{
    const QString verb = pinned ? TEXT.unpin : TEXT.pin;
    if (IS_JA)
        return QString::number(number) + (pinned ? QStringLiteral(" 番の") : QStringLiteral(" 番を")) + verb;
    return verb + QLatin1Char(' ') + QString::number(number);
}

}  // namespace

ClipboardPopup::ClipboardPopup(Clipvane *owner) : QWidget(nullptr), controller(owner)
{
    setWindowTitle(TEXT.title);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMinimumWidth(MIN_WIDTH);
    setMaximumWidth(MAX_WIDTH);

    // Frameless and transparent: while the content fits, the popup looks and
    // measures as if the content were its own layout.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab still goes to the first button, and a click on the bar keeps the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    // Rows are made as they come into view, whatever moves the list.
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &ClipboardPopup::make_rows_in_view);
    clear_layout();
    scroll->setWidget(content);
    outer->addWidget(scroll);
    // None for a moment while a remote session reconnects: no edge to keep to.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        screen_area = screen->availableGeometry();
        // Its window is made now, while there is a screen: Qt makes none while
        // there is not, and the hotkey must still show the popup then. Windows'
        // request to end the session reaches the program through it, too.
        create();
    }
}

QSize ClipboardPopup::sizeHint() const
{
    const QSize wanted = content->sizeHint();
    if (screen_area.isNull() || wanted.height() <= screen_area.height())
        return wanted;
    return {wanted.width() + scroll->verticalScrollBar()->sizeHint().width(), screen_area.height()};
}

// adjustSize keeps a window within two thirds of the screen it is on at that
// moment (of the last opening, until it is moved: 533 px on an 800 px screen
// for content that asks for 559) unless its minimum asks for more, and it fails
// with no screen at all. So the size the popup takes is fixed here, once its
// content is built: its minimum width is what the content asks for within the
// width limits, its height that of sizeHint.
QSize ClipboardPopup::fit_size()
{
    const QSize size(qBound(MIN_WIDTH, sizeHint().width(), MAX_WIDTH), sizeHint().height());
    setMinimumWidth(size.width());
    setMinimumHeight(size.height());
    setMaximumHeight(size.height());
    // Decided here, not by the scroll area as it resizes: a popup that fits never
    // shows a bar, not even for the moment before its first layout.
    scroll->setVerticalScrollBarPolicy(size.height() < content->sizeHint().height() ? Qt::ScrollBarAlwaysOn
                                                                                  : Qt::ScrollBarAlwaysOff);
    return size;
}

// WORKAROUND: Qt's Windows platform makes each child widget created under a
// window that has its native handle several times dearer (2,000 buttons: 0.7 s
// instead of 0.25 s under Wine), so the rows are built into a content widget of
// no window and handed to the scroll area when they are done.
void ClipboardPopup::clear_layout()
{
    // Deferred: rebuild runs inside the click handlers of buttons released here.
    // Hidden at once so that nothing old shows until the deletion happens, and
    // the popup's own until then.
    if (QWidget *old = scroll->takeWidget()) {
        old->hide();
        old->setParent(this);
        old->deleteLater();
    }
    content = new QWidget;
    main_layout = new QVBoxLayout(content);
    main_layout->setContentsMargins(10, 10, 10, 10);
    main_layout->setSpacing(5);
}

void ClipboardPopup::rebuild()
{
    // Measured before it is handed over (the measuring polishes the rows made,
    // also dearer under a window); the scroll area then shows it at once, and the
    // popup takes its size. A rebuild while open (a pin toggled or a clear, by a
    // screen reader's invoke that leaves the popup open) keeps the user's place,
    // as far as the new content reaches: set here, with the new rows' range in
    // the bar, before anything is painted.
    const int kept = isVisible() ? scroll->verticalScrollBar()->value() : 0;
    const auto attach = qScopeGuard([this, kept] {
        // The rows in view at the kept place are made before the popup is
        // measured: they, not rows further down, decide its width.
        const int wanted = content->sizeHint().height();
        const int view = screen_area.isNull() ? wanted : qMin(wanted, screen_area.height());
        make_rows_between(kept - view / 2, kept + view + view / 2);
        const QSize size = fit_size();
        QScrollBar *bar = scroll->verticalScrollBar();
        {
            // setWidget puts the bar at the top: nothing is moved there for
            // the moment before the kept place.
            const QSignalBlocker quiet(bar);
            scroll->setWidget(content);
        }
        resize(size);
        layout()->activate();
        bar->setValue(kept);
        make_rows_in_view();
    });
    clear_layout();
    const QStringList pinned = controller->pinned;
    QStringList normal;
    for (const QString &text : controller->history)
        if (!controller->is_pinned(text))
            normal << text;
    visible_items = pinned + normal;

    if (visible_items.isEmpty() && controller->image_history.isEmpty()) {
        auto *label = new QLabel(TEXT.empty, content);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(EMPTY_STYLE);
        main_layout->addWidget(label);
        return;
    }
    if (!controller->image_history.isEmpty())
        add_image_section();

    if (!pinned.isEmpty()) {
        add_section_label(QStringLiteral("📌 %1 (%2)").arg(TEXT.pinned).arg(pinned.size()));
        add_item_rows(1, pinned, true);
    }
    if (!normal.isEmpty()) {
        add_section_label(QStringLiteral("📋 %1 (%2)").arg(TEXT.history).arg(normal.size()));
        add_item_rows(int(pinned.size()) + 1, normal, false);
    }

    auto *clear = new QPushButton(TEXT.clear, content);
    clear->setMinimumHeight(34);
    connect(clear, &QPushButton::clicked, controller, [c = controller] { c->clear_history(); });
    main_layout->addWidget(clear);

    auto *credit = new QPushButton(QStringLiteral("Produced by KOVA TALO"), content);
    credit->setFlat(true);
    credit->setCursor(Qt::PointingHandCursor);
    credit->setToolTip(QStringLiteral(CLIPVANE_MAKER_URL));
    credit->setStyleSheet(CREDIT_STYLE);
    connect(credit, &QPushButton::clicked, this, &open_maker_page);
    main_layout->addWidget(credit);
}

void ClipboardPopup::make_rows_between(int top, int bottom)
{
    // Where each section lies, from the size hints the layout gives its items:
    // also before the content is laid out.
    int y = main_layout->contentsMargins().top();
    for (int i = 0; i < main_layout->count() && y <= bottom; ++i) {
        QLayoutItem *item = main_layout->itemAt(i);
        const int height = item->sizeHint().height();
        if (auto *rows = qobject_cast<TextRows *>(item->widget()))
            rows->make_rows_between(top - y, bottom - y);
        y += height + main_layout->spacing();
    }
}

void ClipboardPopup::make_rows_in_view()
{
    // Half a view more on either side, so that Tab finds the next row made.
    const int view = scroll->viewport()->height();
    const int top = scroll->verticalScrollBar()->value();
    make_rows_between(top - view / 2, top + view + view / 2);
}

void ClipboardPopup::add_section_label(const QString &text)
{
    auto *label = new QLabel(text, content);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(HEADING_STYLE);
    // The emoji before the words is decoration; read out it would come first
    // ("pushpin Pinned (3)").
    label->setAccessibleName(text.section(QLatin1Char(' '), 1));
    main_layout->addWidget(label);
}

void ClipboardPopup::add_item_rows(int first, const QStringList &texts, bool pinned)
{
    auto *rows = new TextRows(int(texts.size()),
                              [this, first, texts, pinned](int index, QWidget *parent) {
                                  return make_item_row(first + index, texts[index], pinned, parent);
                              },
                              content);
    main_layout->addWidget(rows);
}

std::pair<QPushButton *, QPushButton *> ClipboardPopup::make_item_row(int number, const QString &text, bool pinned,
                                                                      QWidget *parent)
{
    const QString name = QString::number(number) + QLatin1String(". ") + make_preview(text);
    // "&&": a row shows an ampersand, it does not make an Alt shortcut.
    auto *button = new ElidedButton(QString(name).replace(QLatin1Char('&'), QLatin1String("&&")), parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(text);
    // The whole preview, however much of it the button shows. A screen reader
    // reads the whole description each time it reaches the row, and without one
    // Qt hands it the tooltip: the whole text, megabytes perhaps.
    button->setAccessibleName(name);
    button->setAccessibleDescription(spoken_excerpt(text));
    button->installEventFilter(this);
    button->setMinimumHeight(38);
    button->setStyleSheet(TEXT_BUTTON_STYLE);
    connect(button, &QPushButton::clicked, controller, [c = controller, text] { c->paste_text(text); });

    auto *pin = new QPushButton(pinned ? QStringLiteral("📌") : QStringLiteral("＋"), parent);
    pin->setFixedWidth(TextRows::PIN_WIDTH);
    pin->setMinimumHeight(38);
    pin->setCursor(Qt::PointingHandCursor);
    pin->setToolTip(pinned ? TEXT.unpin : TEXT.pin);
    pin->setAccessibleName(pin_button_name(number, pinned));
    pin->setStyleSheet(PIN_BUTTON_STYLE);
    connect(pin, &QPushButton::clicked, controller, [c = controller, text] { c->toggle_pin(text); });
    return {button, pin};
}

void ClipboardPopup::add_image_section()
{
    const qsizetype count = controller->image_history.size();
    if (count == 0)
        return;
    add_section_label((IS_JA ? QStringLiteral("📷 画像履歴 (%1)") : QStringLiteral("📷 Image history (%1)"))
                          .arg(count));
    auto *grid = new QGridLayout;
    grid->setSpacing(6);
    for (int i = 0; i < count; ++i) {
        auto *button = new QPushButton(content);
        button->setIcon(QIcon(controller->image_thumbnails.value(i)));
        button->setIconSize(THUMBNAIL_SIZE);
        button->setFixedSize(126, 92);
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(image_tooltip(i));
        button->setAccessibleName(image_tooltip(i));  // it shows a thumbnail only
        button->setStyleSheet(IMAGE_BUTTON_STYLE);
        connect(button, &QPushButton::clicked, controller, [c = controller, i] { c->paste_image(i); });
        grid->addWidget(button, i / 4, i % 4);
    }
    main_layout->addLayout(grid);
}

QPoint ClipboardPopup::place_near(QPoint p, QSize size, const QRect &area)
{
    int x = p.x() + CURSOR_OFFSET;
    int y = p.y() + CURSOR_OFFSET;
    if (area.isNull())  // no screen: no edge to keep to
        return {x, y};
    if (x + size.width() > area.right())
        x = p.x() - size.width() - CURSOR_OFFSET;
    if (y + size.height() > area.bottom())
        y = p.y() - size.height() - CURSOR_OFFSET;
    return {qMax(area.left(), x), qMax(area.top(), y)};
}

void ClipboardPopup::show_near_cursor()
{
    // Another program or copy may have written the pins since: shown as the file holds them.
    controller->reload_pins_if_changed();
    const QPoint p = QCursor::pos();
    QScreen *screen = QGuiApplication::screenAt(p);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    screen_area = screen ? screen->availableGeometry() : QRect();
    rebuild();
    scroll->verticalScrollBar()->setValue(0);  // a fresh opening starts at the top
    move(place_near(p, size(), screen_area));
    show();
    raise();
    activateWindow();
    setFocus();
}

void ClipboardPopup::keyPressEvent(QKeyEvent *event)
{
    const int index = digit_index(*event);
    if (index >= 0) {
        if (index < visible_items.size()) {
            controller->paste_text(visible_items[index]);
            return;
        }
    } else if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ClipboardPopup::focusOutEvent(QFocusEvent *event)
{
    QTimer::singleShot(HIDE_AFTER_FOCUS_LOSS_MS, this, &QWidget::hide);
    QWidget::focusOutEvent(event);
}

// The rows go as the popup hides, not as it opens next: with hundreds of pins
// their deletion would otherwise delay the next opening. Only for its own
// hides: one the system makes (a minimise) leaves a popup that still reports
// itself visible, and must show its rows again.
void ClipboardPopup::hideEvent(QHideEvent *event)
{
    if (!event->spontaneous()) {
        clear_layout();
        scroll->setWidget(content);
    }
    QWidget::hideEvent(event);
}

bool ClipboardPopup::eventFilter(QObject *watched, QEvent *event)
{
    // A row's tooltip shows its copied text as it is: as plain text with its
    // white space, even when it looks like HTML, and no more of it than the
    // screen can hold (laying out a 10 MB text would freeze the program).
    if (event->type() == QEvent::ToolTip) {
        if (auto *button = qobject_cast<QPushButton *>(watched)) {
            const QPoint at = static_cast<QHelpEvent *>(event)->globalPos();
            QScreen *screen = QGuiApplication::screenAt(at);
            if (!screen)
                screen = QGuiApplication::primaryScreen();
            if (!screen)
                return true;  // nowhere to show it
            const QRect area = screen->availableGeometry();
            // Each line cut by its width in the tooltip's font, and measured over
            // no more than a screen's width of UTF-16 units: only a line of
            // characters narrower than a pixel is cut before the edge.
            const QFont font = QToolTip::font();
            const int width = qMax(1, area.width() - TOOLTIP_FRAME);
            const QString shown = screenful(button->toolTip(),
                                            qMax(1, (area.height() - TOOLTIP_FRAME) / qMax(1, QFontMetrics(font).lineSpacing())),
                                            width, fit_in_pixels(font, width));
            // Rich text that keeps every space and line break: a plain-text
            // tooltip would take a text that looks like HTML for HTML.
            QToolTip::showText(at, QLatin1String("<p style=\"white-space:pre\">") + shown.toHtmlEscaped()
                                       + QLatin1String("</p>"),
                               button);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
