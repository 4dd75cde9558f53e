// What the shop sends is bounded before it can cost the client memory or time:
// pictures are measured before they are decoded, reply bodies are cut off past
// a size no real reply comes near, and only the start of a huge text is laid out.
#include "api/DisplayText.h"
#include "api/QrCode.h"
#include "api/ShopSettings.h"
#include "net/HttpClient.h"
#include "net/ImageDownloader.h"
#include "net/ImageLoader.h"
#include "net/PictureReader.h"
#include "net/ReplyLimit.h"

#include "support/FakeShopServer.h"
#include "support/HostilePictures.h"
#include "support/PeakMemory.h"
#include "support/TestHelpers.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace {

constexpr int TimeoutMs = 20000;
const QString TooLarge = QStringLiteral("[WARNING] picture too large:");
// Slack over the decoding bound for everything else a decode touches (the
// reply's bytes, Qt's buffers, allocator and sanitizer overhead).
constexpr qint64 GrowthSlack = 96LL * 1024 * 1024 + PeakMemory::SanitizerAllowance;

// A picture far past the bound that really decodes to 256 MB.
const QByteArray& realBomb()
{
    static const QByteArray bomb = HostilePictures::pngBomb(QSize(8000, 8000));
    return bomb;
}

// A GIF whose logical screen and first frame differ in size.
QByteArray gifOnScreen(const QSize& screen, const QSize& frame)
{
    QByteArray gif = HostilePictures::gifHeaderBomb(frame);
    gif[6] = char(screen.width() & 0xff);
    gif[7] = char(screen.width() >> 8);
    gif[8] = char(screen.height() & 0xff);
    gif[9] = char(screen.height() >> 8);
    return gif;
}

// The same with the first frame placed at a position.
QByteArray gifFrameAt(const QSize& screen, const QPoint& position, const QSize& frame)
{
    QByteArray gif = gifOnScreen(screen, frame);
    const int descriptor = gif.indexOf(',', 13);
    gif[descriptor + 1] = char(position.x() & 0xff);
    gif[descriptor + 2] = char(position.x() >> 8);
    gif[descriptor + 3] = char(position.y() & 0xff);
    gif[descriptor + 4] = char(position.y() >> 8);
    return gif;
}

// The image format plug-ins loaded into this process so far, by file name.
QStringList imagePluginsLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("(no /proc/self/maps)")};
    QStringList plugins;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const int at = line.indexOf("/imageformats/");
        if (at >= 0)
            plugins << QString::fromLocal8Bit(line.mid(at + 14));
    }
    plugins.removeDuplicates();
    plugins.sort();
    return plugins;
}

QByteArray resourceBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

Q_DECLARE_METATYPE(FakeShopServer::Stream)

class tst_BoundedReplies : public QObject
{
    Q_OBJECT

private slots:
    // First: until then nothing in this process has read a picture.
    void shopPicturesLoadOnlyTheirOwnReader();
    void pictures_data();
    void pictures();
    void bombCostsNoMemory();
    void bombInEveryPictureReader_data();
    void bombInEveryPictureReader();
    void hugeReplyEndsAsTransportFailure_data();
    void hugeReplyEndsAsTransportFailure();
    void displayedTextIsBounded_data();
    void displayedTextIsBounded();
};

void tst_BoundedReplies::pictures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QSize>("expected"); // invalid: no picture
    QTest::addColumn<int>("refusals");

    const QSize none;
    const int fit = Qt::KeepAspectRatio;
    const int cover = Qt::KeepAspectRatioByExpanding;
    QTest::newRow("logo, full size") << TestHelpers::pictureBytes(QSize(924, 186)) << none << fit << QSize(924, 186)
                                     << 0;
    QTest::newRow("PNG is never decoded larger")
        << TestHelpers::pictureBytes(QSize(100, 20)) << QSize(462, 93) << fit << QSize(100, 20) << 0;
    QTest::newRow("JPEG decoded straight to the box")
        << TestHelpers::pictureBytes(QSize(2000, 1000), "JPG") << QSize(462, 93) << fit << QSize(186, 93) << 0;
    QTest::newRow("JPEG decoded to cover the widget")
        << TestHelpers::pictureBytes(QSize(2000, 1000), "JPG") << QSize(600, 600) << cover << QSize(1200, 600) << 0;
    // Qt writes no GIF; this one holds a frame of 30 x 40 with next to no data.
    QTest::newRow("GIF") << HostilePictures::gifHeaderBomb(QSize(30, 40)) << none << fit << QSize(30, 40) << 0;
    QTest::newRow("4K background passes")
        << TestHelpers::pictureBytes(QSize(3840, 2160)) << none << fit << QSize(3840, 2160) << 0;
    QTest::newRow("PNG decoding to 256 MB") << realBomb() << none << fit << QSize() << 1;
    QTest::newRow("PNG declaring 20000 x 20000")
        << HostilePictures::pngHeaderBomb(QSize(20000, 20000)) << QSize(462, 93) << fit << QSize() << 1;
    QTest::newRow("PNG just past the bound")
        << HostilePictures::pngHeaderBomb(QSize(4097, 4096)) << none << fit << QSize() << 1;
    QTest::newRow("JPEG declaring 30000 x 30000")
        << HostilePictures::jpegHeaderBomb(QSize(30000, 30000)) << QSize(462, 93) << fit << QSize() << 1;
    QTest::newRow("GIF declaring 65535 x 65535")
        << HostilePictures::gifHeaderBomb(QSize(65535, 65535)) << none << fit << QSize() << 1;
    // Found by fuzzing: a GIF reports its first frame's size but is decoded
    // onto its whole logical screen.
    QTest::newRow("GIF with a small frame on a huge screen")
        << gifOnScreen(QSize(11519, 12370), QSize(16, 16)) << none << fit << QSize() << 1;
    QTest::newRow("GIF with a zero-width screen and a frame far off its corner")
        << gifFrameAt(QSize(0, 13312), QPoint(12370, 0), QSize(16, 16)) << none << fit << QSize() << 1;
    QTest::newRow("GIF with a frame reaching past its screen")
        << gifFrameAt(QSize(100, 100), QPoint(60000, 60000), QSize(16, 16)) << none << fit << QSize() << 1;
    QTest::newRow("GIF with a small frame on a screen within the bound")
        << gifOnScreen(QSize(1000, 650), QSize(16, 16)) << none << fit << QSize(1000, 650) << 0;
    QTest::newRow("JSON is no picture") << QByteArray(R"({"code":20000})") << none << fit << QSize() << 0;
    QTest::newRow("empty body") << QByteArray() << none << fit << QSize() << 0;
}

// Each picture is read by the reader of its own format; the other plug-ins
// (and the libraries they pull in) stay out of the process. A picture in any
// other format Qt reads still decodes.
void tst_BoundedReplies::shopPicturesLoadOnlyTheirOwnReader()
{
    QCOMPARE(imagePluginsLoaded(), QStringList());
    const QByteArray png = resourceBytes(QStringLiteral(":/image/ordd.png"));
    QVERIFY(png.startsWith("\x89PNG"));
    QVERIFY(!PictureReader::read(png).isNull());
    QCOMPARE(imagePluginsLoaded(), QStringList()); // PNG is built into Qt

    QVERIFY(!PictureReader::read(gifOnScreen(QSize(40, 30), QSize(16, 16))).isNull());
    QCOMPARE(imagePluginsLoaded(), QStringList{QStringLiteral("libqgif.so")});

    const QByteArray jpeg = resourceBytes(QStringLiteral(":/image/ali.jpg"));
    QVERIFY(jpeg.startsWith("\xff\xd8"));
    QCOMPARE(PictureReader::read(jpeg, QSize(10, 10)).size(), QSize(10, 10)); // decoded straight to the smaller size
    QCOMPARE(imagePluginsLoaded(), (QStringList{QStringLiteral("libqgif.so"), QStringLiteral("libqjpeg.so")}));

    // No signature of its own (a Windows bitmap): found by content as before.
    QImage bitmap(8, 6, QImage::Format_RGB32);
    bitmap.fill(Qt::darkBlue);
    QByteArray bmp;
    QBuffer buffer(&bmp);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(bitmap.save(&buffer, "BMP"));
    QCOMPARE(PictureReader::read(bmp).size(), QSize(8, 6));
}

void tst_BoundedReplies::pictures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, target);
    QFETCH(int, mode);
    QFETCH(QSize, expected);
    QFETCH(int, refusals);

    TestHelpers::LogCapture log;
    const QPixmap picture = PictureReader::read(bytes, target, Qt::AspectRatioMode(mode));
    QCOMPARE(picture.isNull(), !expected.isValid());
    if (expected.isValid())
        QCOMPARE(picture.size(), expected);
    QCOMPARE(log.count(TooLarge), refusals);
}

// The 8000 x 8000 bomb would take 256 MB to decode; refused, the process does
// not grow by more than the reply's own bytes and some slack.
void tst_BoundedReplies::bombCostsNoMemory()
{
    const QByteArray bomb = realBomb();
    const QString qrcode = QString::fromLatin1(bomb.toBase64());
    QVERIFY(PeakMemory::reset());
    const qint64 before = PeakMemory::currentBytes();
    QVERIFY(PictureReader::read(bomb).isNull());
    QVERIFY(PictureReader::read(QrCode::pictureBytes(qrcode)).isNull());
    const qint64 growth = PeakMemory::peakBytes() - before;
    QVERIFY2(growth < GrowthSlack, qPrintable(QStringLiteral("grew by %1 MB").arg(growth >> 20)));
}

void tst_BoundedReplies::bombInEveryPictureReader_data()
{
    QTest::addColumn<QString>("reader");
    QTest::newRow("ImageLoader") << QStringLiteral("loader");
    QTest::newRow("ImageDownloader") << QStringLiteral("downloader");
}

// A bomb is a body that is no picture: the label still gets its style sheet and
// size with an empty pixmap, the widget a palette with an empty brush.
void tst_BoundedReplies::bombInEveryPictureReader()
{
    QFETCH(QString, reader);
    FakeShopServer shop;
    FakeShopServer::Reply reply;
    reply.body = HostilePictures::pngHeaderBomb(QSize(20000, 20000));
    reply.contentType = "image/png";
    shop.setReply(QStringLiteral("/bomb.png"), reply);

    TestHelpers::LogCapture log;
    QLabel label;
    QWidget widget;
    widget.resize(600, 400);
    widget.setAutoFillBackground(false);
    std::unique_ptr<QObject> fetcher;
    if (reader == QLatin1String("loader"))
        fetcher.reset(new ImageLoader(QUrl(shop.url(QStringLiteral("/bomb.png"))), &label,
                                      QStringLiteral("margin-left:12px;"), 164, 40, 164, 80));
    else
        fetcher.reset(new ImageDownloader(QUrl(shop.url(QStringLiteral("/bomb.png"))), &widget));

    QTRY_COMPARE_WITH_TIMEOUT(log.count(TooLarge), 1, TimeoutMs);
    if (reader == QLatin1String("loader")) {
        QTRY_COMPARE_WITH_TIMEOUT(label.size(), QSize(164, 80), TimeoutMs);
        QCOMPARE(label.styleSheet(), QStringLiteral("margin-left:12px;"));
        QVERIFY(label.pixmap(Qt::ReturnByValue).isNull());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(widget.autoFillBackground(), TimeoutMs);
        QVERIFY(widget.palette().brush(QPalette::Window).texture().isNull());
    }
}

void tst_BoundedReplies::hugeReplyEndsAsTransportFailure_data()
{
    QTest::addColumn<FakeShopServer::Stream>("stream");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("delivered");
    const qint64 limit = ReplyLimit::MaxBodyBytes;
    const qint64 huge = qint64(400) * 1024 * 1024;
    QTest::newRow("5 MB, announced") << FakeShopServer::Stream::Announced << qint64(5 << 20) << true;
    QTest::newRow("at the limit, chunked") << FakeShopServer::Stream::Chunked << limit << true;
    QTest::newRow("past the limit, announced") << FakeShopServer::Stream::Announced << limit + 1 << false;
    QTest::newRow("400 MB, announced") << FakeShopServer::Stream::Announced << huge << false;
    QTest::newRow("400 MB, chunked") << FakeShopServer::Stream::Chunked << huge << false;
    // Sent compressed although the client asked for the body as it is: it gets
    // the compressed bytes (no JSON) and never inflates them.
    QTest::newRow("400 MB, gzip-encoded anyway") << FakeShopServer::Stream::Gzip << huge << true;
}

void tst_BoundedReplies::hugeReplyEndsAsTransportFailure()
{
    QFETCH(FakeShopServer::Stream, stream);
    QFETCH(qint64, bytes);
    QFETCH(bool, delivered);
    if (!FakeShopServer::canStream(stream))
        QSKIP("this build's fake shop cannot send such a body");
    FakeShopServer server;
    server.setStreamedReply(QStringLiteral("/api/soft/order/mobile/"), stream, bytes);
    qputenv("VESKARO_API_BASE_URL", server.apiBaseUrl().toUtf8());
    ShopSettings::reload();

    TestHelpers::LogCapture log;
    HttpClient client(nullptr);
    QSignalSpy replies(&client, &HttpClient::responseReceived);
    QSignalSpy errors(&client, &HttpClient::errorOccurred);
    QVERIFY(PeakMemory::reset());
    const qint64 before = PeakMemory::currentBytes();
    client.postRequest(QStringLiteral("/order/mobile/"), "{}");
    QTRY_COMPARE_WITH_TIMEOUT(replies.size() + errors.size(), 1, 60000);
    const qint64 growth = PeakMemory::peakBytes() - before;

    if (delivered) {
        QCOMPARE(replies.size(), 1);
        const QByteArray body = replies.at(0).at(0).toByteArray();
        if (stream == FakeShopServer::Stream::Gzip)
            QVERIFY(body.startsWith("\x1f\x8b") && body.size() < (1 << 20));
        else
            QCOMPARE(body.size(), int(bytes));
        QCOMPARE(log.count(QStringLiteral("urlerror")), 0);
        return;
    }
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("/order/mobile/"));
    QVERIFY(errors.at(0).at(0).toString().contains(QString::number(ReplyLimit::MaxBodyBytes)));
    QCOMPARE(log.count(QStringLiteral("[WARNING]urlerror:")), 1);
    QCOMPARE(log.lines().size(), 1);
    // What was held before the cut, twice over for the network layer's copies.
    // (A body within the bound is delivered whole and may cost more: that is
    // what the bound allows.) A chunked body is read ahead by the network
    // layer's own thread, as fast as loopback delivers it, before the cut
    // reaches that thread: the reply ends all the same, but how much was read
    // meanwhile depends on the scheduler, so it is not held to a figure here.
    if (stream != FakeShopServer::Stream::Chunked)
        QVERIFY2(growth < 2 * ReplyLimit::MaxBodyBytes + GrowthSlack,
                 qPrintable(QStringLiteral("grew by %1 MB").arg(growth >> 20)));
}

void tst_BoundedReplies::displayedTextIsBounded_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bound");
    QTest::addColumn<QString>("shown");
    QTest::newRow("short") << QStringLiteral("专业版") << 10 << QStringLiteral("专业版");
    QTest::newRow("exactly the bound") << QStringLiteral("abcde") << 5 << QStringLiteral("abcde");
    QTest::newRow("cut") << QStringLiteral("abcdef") << 5 << QStringLiteral("abcde…");
    // U+1F600 is two UTF-16 units; the cut falls between them.
    QTest::newRow("surrogate pair kept whole")
        << (QStringLiteral("abcd") + QString::fromUcs4(U"\U0001F600x")) << 5 << QStringLiteral("abcd…");
    QTest::newRow("5 MB") << QString(5 << 20, QLatin1Char('A')) << DisplayText::MaxShownCharacters
                          << QString(DisplayText::MaxShownCharacters, QLatin1Char('A')) + QStringLiteral("…");
}

void tst_BoundedReplies::displayedTextIsBounded()
{
    QFETCH(QString, text);
    QFETCH(int, bound);
    QFETCH(QString, shown);
    QCOMPARE(DisplayText::bounded(text, bound), shown);
}

QTEST_MAIN(tst_BoundedReplies)
#include "tst_boundedreplies.moc"
