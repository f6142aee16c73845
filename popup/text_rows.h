#pragma once
#include <QHash>
#include <QList>
#include <QWidget>

#include <functional>
#include <utility>

class QPushButton;

// The text rows of one section of the popup, one under another at one fixed
// height, so that the section takes the height of all of them from the start
// and the scroll bar tells the truth. A row's buttons are made only when the
// row is first needed: scrolled into view, or reached by a screen reader.
class TextRows : public QWidget
{
    Q_OBJECT
public:
    // The text button and the pin button of the row at index, made with parent.
    using Maker = std::function<std::pair<QPushButton *, QPushButton *>(int index, QWidget *parent)>;
    static constexpr int SPACING = 5;
    static constexpr int PIN_WIDTH = 42;

    // The first row is made at once: its height is every row's.
    TextRows(int count, Maker make, QWidget *parent);

    int count() const { return int(rows.size()); }
    int row_height() const { return height_of_row; }
    bool is_made(int index) const { return rows[index].first != nullptr; }
    // The row's two buttons, made now if they were not yet.
    std::pair<QPushButton *, QPushButton *> row(int index);
    // The row a button of this section belongs to, or -1.
    int index_of(const QObject *button) const { return row_of.value(button, -1); }
    // Makes every row that lies between the heights top and bottom of the section.
    void make_rows_between(int top, int bottom);

    // As wide as the widest row made so far asks, as tall as all rows.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place(int index);

    Maker make;
    QList<std::pair<QPushButton *, QPushButton *>> rows;  // null until made
    QHash<const QObject *, int> row_of;
    int height_of_row = 0;
    int widest = 0;
};
