// "qrcode" values: header stripping and picture decoding. The input is tried as
// the text the shop sends and, Base64-encoded, as the bytes of a picture file,
// which reaches the image readers directly. The decoding bound is lowered to
// keep executions fast.

#include "FuzzCheck.h"
#include "PictureFuzzing.h"

#include "api/QrCode.h"
#include "net/PictureReader.h"

#include <QByteArray>
#include <QPixmap>
#include <QString>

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
    if (size > static_cast<size_t>(INT_MAX / 2))
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));

    const QString text = QString::fromUtf8(bytes);
    const QString stripped = QrCode::stripHeader(text);
    FUZZ_CHECK(stripped.size() <= text.size());
    if (!text.contains(QLatin1Char(',')))
        FUZZ_CHECK(stripped == text);
    else
        FUZZ_CHECK(text.endsWith(stripped));
    (void)PictureReader::read(QrCode::pictureBytes(stripped));

    (void)PictureReader::read(QrCode::pictureBytes(QString::fromLatin1(bytes.toBase64())));
    return 0;
}
