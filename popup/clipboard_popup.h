#pragma once
#include <QStringList>
#include <QWidget>

class QVBoxLayout;
class Clipvane;

// The frameless window beside the pointer: thumbnails, pinned texts, recent texts.
class ClipboardPopup : public QWidget
{
    Q_OBJECT
public:
    explicit ClipboardPopup(Clipvane *controller);

    void rebuild();
    void show_near_cursor();

    // Where the popup's top-left corner goes for a pointer at p inside area.
    static QPoint place_near(QPoint p, QSize size, const QRect &area);

    QStringList visible_items;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void clear_layout();
    void add_section_label(const QString &text);
    void add_item_row(int number, const QString &text, bool pinned);
    void add_image_section();

    Clipvane *controller;
    QVBoxLayout *main_layout;
};
