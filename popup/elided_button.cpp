#include "popup/elided_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

ElidedButton::ElidedButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    // A push button's policy keeps it at least as wide as its label.
    setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
}

QString ElidedButton::shown_label() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    // The label doubles its ampersands; the mnemonic flag measures each pair as one.
    return fontMetrics().elidedText(text(), Qt::ElideRight, contents.width(), Qt::TextShowMnemonic);
}

QSize ElidedButton::minimumSizeHint() const
{
    return {0, QPushButton::minimumSizeHint().height()};
}

void ElidedButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = shown_label();
    painter.drawControl(QStyle::CE_PushButton, option);
}
