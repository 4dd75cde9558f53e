// Picture bodies as the fetchers and the QR code decoding read them. The first
// two bytes pick the size the picture is meant for (none, or up to 255 x 255)
// and the aspect mode; the rest is the file.

#include "FuzzCheck.h"
#include "PictureFuzzing.h"

#include "net/PictureReader.h"

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QSize>

#include <climits>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    PictureFuzzing::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > static_cast<size_t>(INT_MAX / 2))
        return 0;
    const int side = data[0];
    const Qt::AspectRatioMode mode = (data[1] & 1) ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio;
    const QSize target = side == 0 ? QSize() : QSize(side, (data[1] >> 1) + 1);
    const QByteArray bytes(reinterpret_cast<const char*>(data + 2), static_cast<int>(size - 2));

    const QPixmap picture = PictureReader::read(bytes, target, mode);
    if (!picture.isNull())
        FUZZ_CHECK(PictureReader::decodedBytes(picture.size(), 32) <= 2 * PictureReader::maxDecodedBytes());
    return 0;
}
