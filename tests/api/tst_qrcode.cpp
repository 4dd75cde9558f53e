/*
 * Checks the way from QR-code text to a pixmap: QrCode::stripHeader cuts off a data-URL header,
 * QrCode::pictureBytes turns the Base64 text into bytes and PictureReader::read makes the pixmap
 * from them. Good pictures must come out with their own size, even with foreign characters mixed
 * into the text, and bad input must end in a null pixmap. The table slots get their rows from the
 * method of the same name ending in _data. The GIF comes from the compiled-in resources, so
 * initTestCase has to register these before its row is built.
 */
#include "api/QrCode.h"
#include "net/PictureReader.h"

#include "support/TestHelpers.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QtTest>

namespace {

// An unreadable path gives an empty array; for the GIF row this shows up as a format mismatch in
// decodesPictures().
QByteArray resourceBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The buffer has no file name, so QImageReader can judge by the content alone. Unrecognised bytes
// give an empty format.
QByteArray formatOf(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).format();
}

// Sprinkles characters outside the Base64 alphabet through the text.
QString withNoise(const QString& base64)
{
    static const QString noise[] = {QStringLiteral("\n"),   QStringLiteral(" "), QStringLiteral("*"),
                                    QStringLiteral("\r\n"), QStringLiteral("!"), QStringLiteral("\t")};
    QString out;
    for (int i = 0; i < base64.size(); ++i) {
        out += base64.at(i);
        // Inserts after indexes 3, 10, 17 and so on, taking the next noise entry each time: i = 3
        // picks entry 0, i = 10 entry 1, and i = 45 gives 6 % 6, back at entry 0. The 6 must match
        // the length of the array.
        if (i % 7 == 3)
            out += noise[(i / 7) % 6];
    }
    return out;
}

} // namespace

class tst_QrCode : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void stripHeader_data();
    void stripHeader();
    void decodesPictures_data();
    void decodesPictures();
    void decodesDataUrlAfterStripping();
    void garbageGivesNullPixmap_data();
    void garbageGivesNullPixmap();
};

void tst_QrCode::initTestCase()
{
    // Qt needs this call when a resource file is linked in from a static library; the :/image/
    // path used below depends on it.
    Q_INIT_RESOURCE(images);
}

void tst_QrCode::stripHeader_data()
{
    QTest::addColumn<QString>("qrcode");
    QTest::addColumn<QString>("stripped");

    QTest::newRow("data url") << "data:image/png;base64,iVBORw0KGgo="
                              << "iVBORw0KGgo=";
    QTest::newRow("no comma") << "iVBORw0KGgo="
                              << "iVBORw0KGgo=";
    QTest::newRow("only the first comma") << "a,b,c"
                                          << "b,c";
    QTest::newRow("leading comma") << ",abc"
                                   << "abc";
    QTest::newRow("only a comma") << ","
                                  << "";
    QTest::newRow("trailing comma") << "data:image/png;base64,"
                                    << "";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_QrCode::stripHeader()
{
    QFETCH(QString, qrcode);
    QFETCH(QString, stripped);
    QCOMPARE(QrCode::stripHeader(qrcode), stripped);
}

void tst_QrCode::decodesPictures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("noise");

    const QByteArray png = TestHelpers::pictureBytes(QSize(30, 20), "PNG");
    const QByteArray jpeg = TestHelpers::pictureBytes(QSize(33, 17), "JPG");
    const QByteArray gif = resourceBytes(QStringLiteral(":/image/loading.gif"));
    // Read from the same resource, so the row stays right if the picture is replaced.
    const QSize gifSize = QImage(QStringLiteral(":/image/loading.gif")).size();

    QTest::newRow("png") << png << QByteArray("png") << QSize(30, 20) << false;
    QTest::newRow("png with noise") << png << QByteArray("png") << QSize(30, 20) << true;
    QTest::newRow("jpeg") << jpeg << QByteArray("jpeg") << QSize(33, 17) << false;
    QTest::newRow("jpeg with noise") << jpeg << QByteArray("jpeg") << QSize(33, 17) << true;
    QTest::newRow("gif") << gif << QByteArray("gif") << gifSize << false;
}

void tst_QrCode::decodesPictures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, format);
    QFETCH(QSize, size);
    QFETCH(bool, noise);

    QCOMPARE(formatOf(bytes), format); // the fixture really is of that format
    QVERIFY(size.isValid());
    QString text = QString::fromLatin1(bytes.toBase64());
    if (noise)
        text = withNoise(text);
    const QPixmap picture = PictureReader::read(QrCode::pictureBytes(text));
    QVERIFY(!picture.isNull());
    QCOMPARE(picture.size(), size);
}

void tst_QrCode::decodesDataUrlAfterStripping()
{
    const QString dataUrl = TestHelpers::pngDataUrl(QSize(12, 34));
    const QPixmap picture = PictureReader::read(QrCode::pictureBytes(QrCode::stripHeader(dataUrl)));
    QCOMPARE(picture.size(), QSize(12, 34));
    // The size alone could be right with wrong pixels, so one pixel's colour is checked too.
    QCOMPARE(picture.toImage().pixelColor(5, 5), QColor(Qt::darkBlue));
    // Decoded whole, the header's letters corrupt the Base64 text.
    QVERIFY(PictureReader::read(QrCode::pictureBytes(dataUrl)).isNull());
}

void tst_QrCode::garbageGivesNullPixmap_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QString();
    QTest::newRow("not base64 of a picture") << QString::fromLatin1(QByteArray("hello world").toBase64());
    QTest::newRow("plain words") << QStringLiteral("this is no picture");
    QTest::newRow("only noise") << QStringLiteral("*** !!! ---");
    // Sixteen bytes hold the PNG signature (8) and the first chunk's length and type (4 + 4), so
    // the format is recognisable but the picture's size is already missing.
    QTest::newRow("truncated png") << QString::fromLatin1(TestHelpers::pictureBytes(QSize(30, 20)).left(16).toBase64());
}

void tst_QrCode::garbageGivesNullPixmap()
{
    QFETCH(QString, text);
    QVERIFY(PictureReader::read(QrCode::pictureBytes(text)).isNull());
}

QTEST_MAIN(tst_QrCode)
#include "tst_qrcode.moc"
