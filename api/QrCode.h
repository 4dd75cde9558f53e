#pragma once

#include <QByteArray>
#include <QString>

// A "qrcode" value is the Base64 text of an image file, optionally behind a
// data-URL header ("data:image/png;base64,").
namespace QrCode {

// Everything up to and including the first comma is dropped, if there is one.
QString stripHeader(const QString& qrcode);

// The picture file's bytes: Base64 with characters outside the alphabet
// skipped. PictureReader decodes them within its bounds.
QByteArray pictureBytes(const QString& base64Text);

} // namespace QrCode
