#include "ui/HiDpiPicture.h"

#include <QFileInfo>

namespace HiDpiPicture {

QString fileFor(const QString& resource, qreal pixelRatio)
{
    // The switch Qt's own picture loading honours, for comparing with and without.
    static const bool twinsOff = qEnvironmentVariableIsSet("QT_HIGHDPI_DISABLE_2X_IMAGE_LOADING");
    if (pixelRatio <= 1.0 || twinsOff)
        return resource;
    const int dot = resource.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return resource;
    QString doubled = resource;
    doubled.insert(dot, QStringLiteral("@2x"));
    return QFileInfo::exists(doubled) ? doubled : resource;
}

QPixmap fitted(const QString& resource, const QSize& box, qreal pixelRatio)
{
    QPixmap picture(fileFor(resource, pixelRatio));
    if (picture.isNull())
        return picture;
    if (pixelRatio <= 1.0)
        return picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap scaled = picture.scaled(box * pixelRatio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(pixelRatio);
    return scaled;
}

} // namespace HiDpiPicture
