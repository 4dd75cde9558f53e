/*
 * Turns QR code text into image bytes; stripHeader must run first, or the header's letters decode
 * as picture data.
 */
#include "api/QrCode.h"

namespace QrCode {

QString stripHeader(const QString& qrcode)
{
    const int comma = qrcode.indexOf(QLatin1Char(','));
    return comma < 0 ? qrcode : qrcode.mid(comma + 1);
}

QByteArray pictureBytes(const QString& base64Text)
{
    return QByteArray::fromBase64(base64Text.toUtf8());
}

} // namespace QrCode
