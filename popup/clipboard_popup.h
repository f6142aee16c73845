#pragma once
#include <QStringList>
#include <QWidget>

#include <utility>

class QPushButton;
class QScrollArea;
class QVBoxLayout;
class Clipvane;

// The frameless window beside the pointer: thumbnails, pinned texts, recent texts.
// Its content scrolls only when it is taller than the screen's available area.
class ClipboardPopup : public QWidget
{
    Q_OBJECT
public:
    explicit ClipboardPopup(Clipvane *controller);

    void rebuild();
    void show_near_cursor();

    // Where the popup's top-left corner goes for a pointer at p inside area;
    // with a null area (no screen), beside the pointer with no edge to keep to.
    static QPoint place_near(QPoint p, QSize size, const QRect &area);

    // The content's own size while it fits the available area of the screen the
    // popup opens on; otherwise as tall as that area, with room for a scroll bar.
    QSize sizeHint() const override;

    QStringList visible_items;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void clear_layout();
    QSize fit_size();
    void add_section_label(const QString &text);
    // A section's rows, numbered from first; each row is made by make_item_row when it is needed.
    void add_item_rows(int first, const QStringList &texts, bool pinned);
    std::pair<QPushButton *, QPushButton *> make_item_row(int number, const QString &text, bool pinned,
                                                          QWidget *parent);
    // Makes the rows of every section that lie between the heights top and bottom of the content.
    void make_rows_between(int top, int bottom);
    void make_rows_in_view();
    void add_image_section();

    Clipvane *controller;
    QScrollArea *scroll;
    QWidget *content;  // what scrolls: it holds main_layout
    QVBoxLayout *main_layout;
    QRect screen_area;  // the available area of the screen the popup last opened on
};
