/*
 * Picks a picture file by pixel ratio and scales it into a box; a picture that fails to load comes
 * back null.
 */
#include "ui/HiDpiPicture.h"

#include <QIcon>

namespace HiDpiPicture {

QString fileFor(const QString& resource, qreal pixelRatio)
{
    // Qt's own lookup, the one QIcon uses: it honours QT_HIGHDPI_DISABLE_2X_IMAGE_LOADING.
    return qt_findAtNxFile(resource, pixelRatio);
}

QPixmap fitted(const QString& resource, const QSize& box, qreal pixelRatio)
{
    QPixmap picture(fileFor(resource, pixelRatio));
    if (picture.isNull())
        return picture;
    if (pixelRatio <= 1.0)
        return picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // A 40 by 40 box at ratio 2 is filled with up to 80 by 80 device pixels; setting the ratio
    // afterwards keeps it 40 logical pixels wide.
    QPixmap scaled = picture.scaled(box * pixelRatio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(pixelRatio);
    return scaled;
}

} // namespace HiDpiPicture
