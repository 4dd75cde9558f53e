#include "ui/ResourcePicture.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPixmap>

namespace {

void addImagesOf(QIcon& icon, const QString& path)
{
    QImageReader reader(path, QFileInfo(path).suffix().toLatin1());
    // Only the reader for the named format: no plug-in is asked about the file.
    reader.setAutoDetectImageFormat(false);
    QImage image;
    while (reader.read(&image)) {
        QPixmap pixmap = QPixmap::fromImage(image);
        // As QIcon does with files: a picture from an "@2x" file still counts
        // by its size in pixels.
        pixmap.setDevicePixelRatio(1.0);
        icon.addPixmap(pixmap);
    }
}

} // namespace

namespace ResourcePicture {

QIcon icon(const QString& path)
{
    QIcon result;
    addImagesOf(result, path);
    if (result.isNull())
        return QIcon(path); // unreadable: whatever Qt makes of it
    const QString highDpiVariant = qt_findAtNxFile(path, qGuiApp->devicePixelRatio());
    if (highDpiVariant != path)
        addImagesOf(result, highDpiVariant);
    return result;
}

} // namespace ResourcePicture
