/*
 * Shows a column of rows at a fixed step and makes a row's two buttons the first time row() is
 * asked for them. The constructor, make_rows_between and the accessible interface reach the
 * buttons through row(), which stores the pair, enters both in row_of, links the tab order and
 * places them. The height taken from row 0 fixes the position of the others, so the size hint
 * covers rows not made yet.
 */
#include "popup/text_rows.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPushButton>

namespace {

// A screen reader reaches every row of the section, in order, as it reaches
// the buttons of any other part of the popup: a row it comes to is made then.
class TextRowsAccessible : public QAccessibleWidget
{
public:
    explicit TextRowsAccessible(TextRows *rows) : QAccessibleWidget(rows, QAccessible::Client) {}

    // Counted from the row count, so asking makes no button. Row 2 has the children 4, its text
    // button, and 5, its pin.
    int childCount() const override { return 2 * section()->count(); }

    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        const auto row = section()->row(index / 2);
        return QAccessible::queryAccessibleInterface(index % 2 ? row.second : row.first);
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        QObject *object = child ? child->object() : nullptr;
        const int row = section()->index_of(object);
        if (row < 0)
            return -1;
        return 2 * row + (section()->row(row).second == object ? 1 : 0);
    }

    // From the row under the point alone: asking each child for its place would make them all.
    QAccessibleInterface *childAt(int x, int y) const override
    {
        TextRows *rows = section();
        const QPoint local = rows->mapFromGlobal(QPoint(x, y));
        if (!rows->rect().contains(local))
            return nullptr;
        const int step = rows->row_height() + TextRows::SPACING;
        const int index = local.y() / step;
        // The remainder is the height within the row: rows of 30 have a step of 35, so y = 68
        // gives row 1 and remainder 33, which is in the gap.
        if (index >= rows->count() || local.y() % step >= rows->row_height())
            return nullptr;
        const auto row = rows->row(index);
        for (QPushButton *button : {row.first, row.second})
            if (button->geometry().contains(local))
                return QAccessible::queryAccessibleInterface(button);
        return nullptr;
    }

private:
    TextRows *section() const { return static_cast<TextRows *>(widget()); }
};

QAccessibleInterface *text_rows_accessible(const QString &key, QObject *object)
{
    if (key == QLatin1String("TextRows"))
        if (auto *rows = qobject_cast<TextRows *>(object))
            return new TextRowsAccessible(rows);
    return nullptr;
}

}  // namespace

TextRows::TextRows(int count, Maker maker, QWidget *parent) : QWidget(parent), make(std::move(maker))
{
    // A local static is initialised once per process, so later sections do not install the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(&text_rows_accessible);
        return true;
    }();
    Q_UNUSED(installed);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    rows.resize(count);
    if (count > 0) {
        // height_of_row is still 0 during this call, so row() skips place(); the constructor does
        // that once the height is known.
        const auto first = row(0);
        height_of_row = qMax(first.first->sizeHint().expandedTo(first.first->minimumSize()).height(),
                             first.second->sizeHint().expandedTo(first.second->minimumSize()).height());
        place(0);
    }
}

std::pair<QPushButton *, QPushButton *> TextRows::row(int index)
{
    if (rows[index].first)
        return rows[index];
    const auto made = make(index, this);
    rows[index] = made;
    row_of.insert(made.first, index);
    row_of.insert(made.second, index);
    // Tab goes down the rows in order as long as they are made in order, as they are
    // while the list is scrolled down.
    if (index > 0 && rows[index - 1].second)
        setTabOrder(rows[index - 1].second, made.first);
    setTabOrder(made.first, made.second);
    const int wanted = made.first->sizeHint().expandedTo(made.first->minimumSize()).width() + SPACING + PIN_WIDTH;
    if (wanted > widest) {
        widest = wanted;
        updateGeometry();
    }
    if (height_of_row > 0)
        place(index);
    // Children added to a parent already on screen stay hidden until shown.
    made.first->show();
    made.second->show();
    return made;
}

void TextRows::make_rows_between(int top, int bottom)
{
    const int step = height_of_row + SPACING;
    // A negative bottom would round towards zero and make row 0.
    if (rows.isEmpty() || bottom < 0 || step <= 0)
        return;
    const int last = qMin(int(rows.size()) - 1, bottom / step);
    for (int index = qMax(0, top) / step; index <= last; ++index)
        row(index);
}

void TextRows::place(int index)
{
    const int y = index * (height_of_row + SPACING);
    // Below 47 pixels the text button gets width 0 instead of a negative one.
    rows[index].first->setGeometry(0, y, qMax(0, width() - SPACING - PIN_WIDTH), height_of_row);
    rows[index].second->setGeometry(width() - PIN_WIDTH, y, PIN_WIDTH, height_of_row);
}

QSize TextRows::sizeHint() const
{
    // Three rows of 30 take 3 * 30 + 2 * 5 = 100.
    const int n = int(rows.size());
    return {widest, n == 0 ? 0 : n * height_of_row + (n - 1) * SPACING};
}

QSize TextRows::minimumSizeHint() const { return {SPACING + PIN_WIDTH, sizeHint().height()}; }

void TextRows::resizeEvent(QResizeEvent *event)
{
    // Rows made later take the current width in row().
    for (int index = 0; index < rows.size(); ++index)
        if (rows[index].first)
            place(index);
    QWidget::resizeEvent(event);
}
