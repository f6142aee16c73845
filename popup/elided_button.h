#pragma once
#include <QPushButton>

// A push button whose label, when it is wider than the button, is shown cut at
// its end with "…"; a label that fits is shown as it is. text() stays whole.
// It may be narrower than its label, so that a long row keeps to the popup's
// width instead of being clipped in the middle of a glyph.
class ElidedButton : public QPushButton
{
    Q_OBJECT
public:
    ElidedButton(const QString &text, QWidget *parent);

    // The label as it is painted at the button's present width.
    QString shown_label() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
