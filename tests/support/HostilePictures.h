#pragma once

#include <QByteArray>
#include <QSize>

// Picture files a hostile server could send: small on the wire, huge once decoded.
namespace HostilePictures {

// A complete, valid RGBA PNG of the given size, every pixel transparent black.
// Its compressed body is about a thousandth of the decoded size
// (8000 x 8000: about 250 KB on the wire, 256 MB decoded).
QByteArray pngBomb(const QSize& size);

// A PNG whose header declares the size but whose data stops after a few rows.
QByteArray pngHeaderBomb(const QSize& declared);

// A small real JPEG whose frame header has been rewritten to declare the size.
QByteArray jpegHeaderBomb(const QSize& declared);

// A GIF whose screen and first frame declare the size, with one tiny frame of data.
QByteArray gifHeaderBomb(const QSize& declared);

} // namespace HostilePictures
