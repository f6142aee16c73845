#include "popup/clipboard_popup.h"

#include "app/clipvane.h"
#include "app/texts.h"
#include "popup/preview.h"

#include <QCursor>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTextDocument>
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

void open_maker_page() { QDesktopServices::openUrl(QUrl(QStringLiteral(CLIPVANE_MAKER_URL))); }

void show_widgets(QLayout *layout)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QWidget *widget = item->widget())
            widget->show();
        else if (QLayout *nested = item->layout())
            show_widgets(nested);
    }
}

}  // namespace

ClipboardPopup::ClipboardPopup(Clipvane *controller) : QWidget(nullptr), controller(controller)
{
    setWindowTitle(TEXT.title);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMinimumWidth(460);
    setMaximumWidth(680);
    main_layout = new QVBoxLayout(this);
    main_layout->setContentsMargins(10, 10, 10, 10);
    main_layout->setSpacing(5);
}

void ClipboardPopup::clear_layout()
{
    // Deferred: rebuild runs inside the click handlers of buttons removed here.
    // Hidden at once so that nothing old shows until the deletion happens.
    auto release = [](QWidget *widget) {
        widget->hide();
        widget->deleteLater();
    };
    while (QLayoutItem *item = main_layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            release(widget);
        } else if (QLayout *nested = item->layout()) {
            while (QLayoutItem *inner = nested->takeAt(0)) {
                if (QWidget *widget = inner->widget())
                    release(widget);
                delete inner;
            }
        }
        delete item;
    }
}

void ClipboardPopup::rebuild()
{
    // WORKAROUND: Qt shows widgets added to a shown window only by a queued
    // call; show them now, or the adjustSize after a rebuild measures an empty window.
    const auto show_added = qScopeGuard([this] {
        if (isVisible())
            show_widgets(main_layout);
    });
    clear_layout();
    const QStringList pinned = controller->pinned;
    QStringList normal;
    for (const QString &text : controller->history)
        if (!pinned.contains(text))
            normal << text;
    visible_items = pinned + normal;

    if (visible_items.isEmpty() && controller->image_history.isEmpty()) {
        auto *label = new QLabel(TEXT.empty, this);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(EMPTY_STYLE);
        main_layout->addWidget(label);
        return;
    }
    if (!controller->image_history.isEmpty())
        add_image_section();

    int number = 1;
    if (!pinned.isEmpty()) {
        add_section_label(QStringLiteral("📌 %1 (%2)").arg(TEXT.pinned).arg(pinned.size()));
        for (const QString &text : pinned)
            add_item_row(number++, text, true);
    }
    if (!normal.isEmpty()) {
        add_section_label(QStringLiteral("📋 %1 (%2)").arg(TEXT.history).arg(normal.size()));
        for (const QString &text : normal)
            add_item_row(number++, text, false);
    }

    auto *clear = new QPushButton(TEXT.clear, this);
    clear->setMinimumHeight(34);
    connect(clear, &QPushButton::clicked, controller, [c = controller] { c->clear_history(); });
    main_layout->addWidget(clear);

    auto *credit = new QPushButton(QStringLiteral("Produced by KOVA TALO"), this);
    credit->setFlat(true);
    credit->setCursor(Qt::PointingHandCursor);
    credit->setToolTip(QStringLiteral(CLIPVANE_MAKER_URL));
    credit->setStyleSheet(CREDIT_STYLE);
    connect(credit, &QPushButton::clicked, this, &open_maker_page);
    main_layout->addWidget(credit);
}

void ClipboardPopup::add_section_label(const QString &text)
{
    auto *label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(HEADING_STYLE);
    main_layout->addWidget(label);
}

void ClipboardPopup::add_item_row(int number, const QString &text, bool pinned)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(5);

    // "&&": a row shows an ampersand, it does not make an Alt shortcut.
    QString preview = make_preview(text);
    preview.replace(QLatin1Char('&'), QLatin1String("&&"));
    auto *button = new QPushButton(QString::number(number) + QLatin1String(". ") + preview, this);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(text);
    button->installEventFilter(this);
    button->setMinimumHeight(38);
    button->setStyleSheet(TEXT_BUTTON_STYLE);
    connect(button, &QPushButton::clicked, controller, [c = controller, text] { c->paste_text(text); });

    auto *pin = new QPushButton(pinned ? QStringLiteral("📌") : QStringLiteral("＋"), this);
    pin->setFixedWidth(42);
    pin->setMinimumHeight(38);
    pin->setCursor(Qt::PointingHandCursor);
    pin->setToolTip(pinned ? TEXT.unpin : TEXT.pin);
    pin->setStyleSheet(PIN_BUTTON_STYLE);
    connect(pin, &QPushButton::clicked, controller, [c = controller, text] { c->toggle_pin(text); });

    row->addWidget(button, 1);
    row->addWidget(pin);
    main_layout->addLayout(row);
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
        auto *button = new QPushButton(this);
        button->setIcon(QIcon(controller->image_thumbnails.value(i)));
        button->setIconSize(THUMBNAIL_SIZE);
        button->setFixedSize(126, 92);
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(IS_JA ? QStringLiteral("画像 %1 を貼り付け").arg(i + 1)
                                 : QStringLiteral("Paste image %1").arg(i + 1));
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
    if (x + size.width() > area.right())
        x = p.x() - size.width() - CURSOR_OFFSET;
    if (y + size.height() > area.bottom())
        y = p.y() - size.height() - CURSOR_OFFSET;
    return {qMax(area.left(), x), qMax(area.top(), y)};
}

void ClipboardPopup::show_near_cursor()
{
    rebuild();
    adjustSize();
    const QPoint p = QCursor::pos();
    QScreen *screen = QGuiApplication::screenAt(p);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    move(place_near(p, size(), screen->availableGeometry()));
    show();
    raise();
    activateWindow();
    setFocus();
}

void ClipboardPopup::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key >= Qt::Key_1 && key <= Qt::Key_9) {
        const int index = key - Qt::Key_1;
        if (index < visible_items.size()) {
            controller->paste_text(visible_items[index]);
            return;
        }
    } else if (key == Qt::Key_Escape) {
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

bool ClipboardPopup::eventFilter(QObject *watched, QEvent *event)
{
    // A copied text is shown as it is, even when it looks like HTML.
    if (event->type() == QEvent::ToolTip) {
        if (auto *button = qobject_cast<QPushButton *>(watched)) {
            const QString text = button->toolTip();
            if (Qt::mightBeRichText(text)) {
                QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(),
                                   Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal), button);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
