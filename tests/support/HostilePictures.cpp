/*
 * Builds picture files in memory whose declared dimensions can far exceed the bytes sent. The PNG
 * builders share one header writer, one chunk wrapper and one source of compressed zeros, and
 * differ in how many rows of data they supply. The JPEG builder patches a picture that was really
 * encoded, while the GIF builder lays out its bytes by hand. JPEG and GIF store each side in 16
 * bits, so a side above 65535 loses its high bits.
 */
#include "support/HostilePictures.h"

#include "support/TestHelpers.h"

#include <QtEndian>

#include <zlib.h>

#include <stdexcept>
#include <vector>

namespace HostilePictures {

namespace {

// The length field counts the body alone, but the checksum covers the type and the body together.
// type must point to at least four characters.
QByteArray chunk(const char* type, const QByteArray& body)
{
    QByteArray out;
    out.resize(4);
    qToBigEndian<quint32>(quint32(body.size()), out.data());
    const QByteArray typed = QByteArray(type, 4) + body;
    out += typed;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))),
                          crc.data());
    return out + crc;
}

QByteArray pngHeader(const QSize& size)
{
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(size.width()), header.data());
    qToBigEndian<quint32>(quint32(size.height()), header.data() + 4);
    header[8] = 8; // bits per channel
    header[9] = 6; // RGBA
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header);
}

// zlib stream of count zero bytes, made a piece at a time.
QByteArray deflatedZeros(qint64 count)
{
    z_stream stream{};
    if (deflateInit(&stream, 9) != Z_OK)
        throw std::runtime_error("deflateInit");
    std::vector<unsigned char> zeros(1 << 20, 0);
    std::vector<unsigned char> out(1 << 16);
    QByteArray result;
    qint64 left = count;
    int flush = Z_NO_FLUSH;
    // A count of zero still runs once with Z_FINISH, so the stream gets its proper ending. For 2.5
    // MiB the pieces are 1 MiB, 1 MiB and 0.5 MiB, and only the last one finishes.
    do {
        const uInt piece = uInt(qMin<qint64>(left, qint64(zeros.size())));
        stream.next_in = zeros.data();
        stream.avail_in = piece;
        left -= piece;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        // A full output buffer can mean that more is pending, so deflate runs again before the
        // next piece replaces next_in.
        do {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            deflate(&stream, flush);
            result.append(reinterpret_cast<const char*>(out.data()), int(out.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&stream);
    return result;
}

} // namespace

QByteArray pngBomb(const QSize& size)
{
    // Each row is one filter byte plus four bytes per pixel: 8000 x 8000 gives 8000 * 32001 =
    // 256,008,000 bytes. The casts widen before multiplying, so large sizes don't overflow int.
    const qint64 raw = qint64(size.height()) * (1 + 4 * qint64(size.width()));
    return pngHeader(size) + chunk("IDAT", deflatedZeros(raw)) + chunk("IEND", QByteArray());
}

QByteArray pngHeaderBomb(const QSize& declared)
{
    const qint64 rows = 4;
    return pngHeader(declared) + chunk("IDAT", deflatedZeros(rows * (1 + 4 * qint64(declared.width()))))
        + chunk("IEND", QByteArray());
}

QByteArray jpegHeaderBomb(const QSize& declared)
{
    QByteArray jpeg = TestHelpers::pictureBytes(QSize(16, 16), "JPG");
    // Start of frame (baseline or progressive): length, precision, height, width.
    for (int i = 0; i + 8 < jpeg.size(); ++i) {
        const uchar marker = uchar(jpeg[i + 1]);
        if (uchar(jpeg[i]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
            // From the 0xFF at i, the marker takes two bytes, the length two and the precision
            // one, which puts height at i + 5 and width at i + 7. The loop bound keeps i + 8, the
            // last byte written, inside the data.
            qToBigEndian<quint16>(quint16(declared.height()), jpeg.data() + i + 5);
            qToBigEndian<quint16>(quint16(declared.width()), jpeg.data() + i + 7);
            return jpeg;
        }
    }
    throw std::runtime_error("no frame header");
}

QByteArray gifHeaderBomb(const QSize& declared)
{
    QByteArray gif("GIF89a");
    QByteArray screen(7, '\0');
    qToLittleEndian<quint16>(quint16(declared.width()), screen.data());
    qToLittleEndian<quint16>(quint16(declared.height()), screen.data() + 2);
    screen[4] = char(0x80); // a global colour table of two entries
    gif += screen + QByteArray(6, '\0');
    QByteArray frame(10, '\0');
    frame[0] = ',';
    qToLittleEndian<quint16>(quint16(declared.width()), frame.data() + 5);
    qToLittleEndian<quint16>(quint16(declared.height()), frame.data() + 7);
    gif += frame;
    // LZW minimum code size 2, one block: clear code, end code.
    gif += QByteArray("\x02\x02\x44\x01\x00", 5);
    return gif + ';';
}

} // namespace HostilePictures
