#pragma once
// The image thumbnails the popup shows, made when an image is captured and kept
// beside it (Clipvane::image_thumbnails), at the sharpest screen's pixel ratio.
#include <QImage>
#include <QPixmap>
#include <QSize>

inline constexpr QSize THUMBNAIL_SIZE{110, 70};

// The image scaled, up or down and smoothly, to the largest size within
// THUMBNAIL_SIZE logical pixels, at ratio device pixels to one.
QPixmap thumbnail_of(const QImage &image, qreal ratio);

// The highest device pixel ratio among the screens; 1 with none.
qreal sharpest_screen_ratio();
