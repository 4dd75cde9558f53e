#include "api/QrCode.h"

#include "net/PictureReader.h"

#include <QByteArray>

namespace QrCode {

QString stripHeader(const QString& qrcode)
{
    const int comma = qrcode.indexOf(QLatin1Char(','));
    return comma < 0 ? qrcode : qrcode.mid(comma + 1);
}

QPixmap decode(const QString& base64Text)
{
    return PictureReader::read(QByteArray::fromBase64(base64Text.toUtf8()));
}

} // namespace QrCode
