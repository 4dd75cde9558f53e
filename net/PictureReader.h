#pragma once

#include <QByteArray>
#include <QPixmap>
#include <QSize>
#include <QtGlobal>

// Decodes pictures the shop sends (fetched product pictures, the payment QR
// code). A picture's header can declare any size while the body stays small,
// and decoding allocates the declared size in full, so the size is read first
// and a picture that would need more than MaxDecodedBytes is treated as no
// picture at all: an empty pixmap and one log line.
class PictureReader
{
public:
    // 64 MiB: a 4096 x 4096 picture at four bytes a pixel. The largest picture
    // the window shows is a 1000 x 650 background; even a 4K photo (33 MB decoded)
    // passes, while a header declaring 20000 x 20000 (1.6 GB) does not.
    static constexpr qint64 MaxDecodedBytes = 64LL * 1024 * 1024;

    // The bound in force (MaxDecodedBytes unless lowered). A fuzzing harness
    // lowers it so that pictures within the bound decode in microseconds and
    // millions of inputs can be tried; the code paths are the same.
    static qint64 maxDecodedBytes();
    static void setMaxDecodedBytes(qint64 bytes);

    // Format recognised from the content. target: the size the picture is
    // going to be scaled to under mode; where the format can decode straight
    // to a smaller size (JPEG) it does. An invalid target decodes in full.
    static QPixmap read(const QByteArray& bytes, const QSize& target = QSize(),
                        Qt::AspectRatioMode mode = Qt::KeepAspectRatio);

    // Decoded bytes a picture of this size and depth takes.
    static qint64 decodedBytes(const QSize& size, int bitsPerPixel);
};
