#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

// Compiled-in pictures at the screen's pixel ratio. Every picture has a twice-as-
// large "name@2x.ext" beside it; above a ratio of 1 that one is drawn, so the
// pictures stay as sharp as the text on scaled screens.
namespace HiDpiPicture {

// The resource to read at this pixel ratio: its @2x (… @9x) twin when the ratio is above 1
// and the file exists, otherwise the name itself.
QString fileFor(const QString& resource, qreal pixelRatio);

// The picture fitted into box (logical pixels, aspect kept), carrying the pixel ratio.
QPixmap fitted(const QString& resource, const QSize& box, qreal pixelRatio);

} // namespace HiDpiPicture
