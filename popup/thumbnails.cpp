// The popup's thumbnails: made at the sharpest screen's pixel ratio, again when
// a screen comes, goes or changes its scaling.
#include "popup/thumbnails.h"

#include "app/clipvane.h"

#include <QGuiApplication>
#include <QScreen>

// At the pixel ratio of the sharpest screen: a popup on a screen at 200 % shows
// 220 x 140 pixels of the image, not 110 x 70 of them blown up.
QPixmap thumbnail_of(const QImage &image, qreal ratio)
{
    QPixmap thumbnail = QPixmap::fromImage(
        image.scaled(THUMBNAIL_SIZE * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    thumbnail.setDevicePixelRatio(ratio);
    return thumbnail;
}

qreal sharpest_screen_ratio()
{
    qreal ratio = 1;
    for (const QScreen *screen : QGuiApplication::screens())
        ratio = qMax(ratio, screen->devicePixelRatio());
    return ratio;
}

void Clipvane::follow_screen_ratios()
{
    thumbnail_ratio = sharpest_screen_ratio();
    const auto watch = [this](QScreen *screen) {
        connect(screen, &QScreen::logicalDotsPerInchChanged, this,
                [this] { refresh_thumbnails(sharpest_screen_ratio()); });
    };
    for (QScreen *screen : QGuiApplication::screens())
        watch(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [this, watch](QScreen *screen) {
        watch(screen);
        refresh_thumbnails(sharpest_screen_ratio());
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this] { refresh_thumbnails(sharpest_screen_ratio()); });
}

void Clipvane::refresh_thumbnails(qreal ratio)
{
    if (ratio == thumbnail_ratio)
        return;
    thumbnail_ratio = ratio;
    for (qsizetype i = 0; i < image_history.size(); ++i)
        image_thumbnails[i] = thumbnail_of(image_history[i], ratio);
}
