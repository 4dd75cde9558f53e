#pragma once

#include <QPixmap>
#include <QString>

// A "qrcode" value is the Base64 text of an image file, optionally behind a
// data-URL header ("data:image/png;base64,").
namespace QrCode {

// Everything up to and including the first comma is dropped, if there is one.
QString stripHeader(const QString& qrcode);

// Base64 (characters outside the alphabet skipped), format recognised from the
// content. Text that is no picture, or a picture too large to decode safely,
// gives a null pixmap.
QPixmap decode(const QString& base64Text);

} // namespace QrCode
