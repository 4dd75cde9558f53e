#include "net/PictureReader.h"

#include <QBuffer>
#include <QDebug>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>

namespace {

// What a format decodes to when the reader cannot tell before decoding:
// assume the widest common pixel, 64-bit RGBA.
constexpr int UnknownBitsPerPixel = 64;

int bitsPerPixel(QImage::Format format)
{
    if (format == QImage::Format_Invalid)
        return UnknownBitsPerPixel;
    return QImage::toPixelFormat(format).bitsPerPixel();
}

qint64 decodedByteLimit = PictureReader::MaxDecodedBytes;

// A GIF reports the size of its first frame, but its decoder allocates and
// clears a canvas: the logical screen the header declares, or where a side of
// the screen is zero, the extent of the first frame. Both may be far larger
// than the frame. Returns the larger of the two (an invalid size if this is
// no GIF); a screen with a side of zero counts as its frame's extent.
QSize gifCanvas(const QByteArray& bytes)
{
    if (bytes.size() < 13 || !(bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a")))
        return QSize();
    const auto byte = [&bytes](int at) { return at < bytes.size() ? int(uchar(bytes[at])) : -1; };
    const auto word = [&byte](int at) { return qMax(0, byte(at)) | (qMax(0, byte(at + 1)) << 8); };
    int width = word(6);
    int height = word(8);
    // Skip the global colour table and any extension blocks to the first frame.
    int at = 13;
    if (byte(10) & 0x80)
        at += 3 * (2 << (byte(10) & 7));
    while (byte(at) == 0x21) {
        at += 2;
        while (byte(at) > 0)
            at += byte(at) + 1;
        if (byte(at) < 0)
            break;
        ++at;
    }
    if (byte(at) == 0x2C && at + 9 <= bytes.size()) {
        width = qMax(width, word(at + 1) + word(at + 5));
        height = qMax(height, word(at + 3) + word(at + 7));
    } else if (width == 0 || height == 0) {
        // No frame to take the extent from: assume the largest a GIF can declare.
        width = height = 0xFFFF;
    }
    return QSize(width, height);
}

// The formats a shop sends, told by their signature. Naming the format keeps
// Qt from asking every installed image plug-in (and loading it, with its
// libraries) whether it reads the data. Anything else is left to Qt.
QByteArray formatBySignature(const QByteArray& bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return QByteArrayLiteral("png");
    if (bytes.startsWith("\xff\xd8\xff"))
        return QByteArrayLiteral("jpeg");
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return QByteArrayLiteral("gif");
    return QByteArray();
}

void logRefused(const QSize& size)
{
    qDebug() << "[WARNING] picture too large:" << size.width() << "x" << size.height();
}

} // namespace

qint64 PictureReader::maxDecodedBytes()
{
    return decodedByteLimit;
}

void PictureReader::setMaxDecodedBytes(qint64 bytes)
{
    decodedByteLimit = bytes;
}

qint64 PictureReader::decodedBytes(const QSize& size, int bitsPerPixel)
{
    if (size.width() <= 0 || size.height() <= 0)
        return 0;
    // Rows are padded to 32 bits.
    const qint64 rowBytes = (qint64(size.width()) * bitsPerPixel + 31) / 32 * 4;
    return rowBytes * size.height();
}

QPixmap PictureReader::read(const QByteArray& bytes, const QSize& target, Qt::AspectRatioMode mode)
{
    if (bytes.isEmpty())
        return QPixmap();
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = formatBySignature(bytes);
    if (format.isEmpty()) {
        reader.setDecideFormatFromContent(true);
    } else {
        reader.setFormat(format);
        reader.setAutoDetectImageFormat(false);
    }
    if (!reader.canRead())
        return QPixmap();

    // A format that cannot tell its size before decoding could be of any size.
    const QSize declared = reader.size();
    if (!declared.isValid()) {
        logRefused(declared);
        return QPixmap();
    }
    if (decodedBytes(declared, bitsPerPixel(reader.imageFormat())) > decodedByteLimit) {
        logRefused(declared);
        return QPixmap();
    }
    const QSize screen = gifCanvas(bytes);
    if (screen.isValid() && decodedBytes(screen, 32) > decodedByteLimit) {
        logRefused(screen);
        return QPixmap();
    }

    // Only ever smaller: enlarging is the caller's business, after decoding.
    if (target.isValid() && !target.isEmpty() && reader.supportsOption(QImageIOHandler::ScaledSize)) {
        const QSize wanted = declared.scaled(target, mode);
        if (wanted.width() < declared.width() && wanted.height() < declared.height())
            reader.setScaledSize(wanted);
    }

    const QImage image = reader.read();
    if (image.isNull())
        return QPixmap();
    // A header that lied about its depth or size is caught here at the latest.
    if (image.sizeInBytes() > decodedByteLimit) {
        logRefused(image.size());
        return QPixmap();
    }
    return QPixmap::fromImage(image);
}
