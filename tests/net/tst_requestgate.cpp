// The one door of the client's requests, tried with what a hostile shop could
// put in a reply: picture URLs that name a local file or a network path in the
// spellings a URL parser accepts, data: and qrc:, redirects away from http.
// A picture planted where each URL points would be shown if anything read it;
// a copy served over http is shown, so the fetchers themselves work.
//
// VESKARO_PLANTED_DIR names a folder holding planted.png (and control.png, the
// same picture) made by the caller, which then traces the process's file calls
// (tests/net/trace-opens.sh); otherwise the test plants them itself. Under Wine
// the network path \\evil.example\share is WINEPREFIX/dosdevices/unc/evil.example/share.
#include "net/HttpClient.h"
#include "net/ImageDownloader.h"
#include "net/ImageLoader.h"
#include "net/ReplyLimit.h"
#include "net/RequestGate.h"

#include "support/FakeShopServer.h"
#include "support/TestHelpers.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QNetworkReply>
#include <QPixmap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace {

constexpr int TimeoutMs = 10000;

} // namespace

class tst_RequestGate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void plantedPicturesAreReachable();
    void hostilePictureUrls_data();
    void hostilePictureUrls();
    void apiUrlOutsideHttp_data();
    void apiUrlOutsideHttp();
    void redirects_data();
    void redirects();
    void cookiesNeverSentBack();

private:
    QString expand(QString text) const;

    QTemporaryDir ownDir;
    QString planted; // the picture's path as the program names it
    QByteArray pictureBytes;
    std::unique_ptr<FakeShopServer> server;
};

void tst_RequestGate::initTestCase()
{
    const QByteArray given = qgetenv("VESKARO_PLANTED_DIR");
    const QString dir = given.isEmpty() ? ownDir.path() : TestHelpers::programPath(QString::fromLocal8Bit(given));
    if (given.isEmpty()) {
        QVERIFY(ownDir.isValid());
        const QByteArray red = TestHelpers::pictureBytes(QSize(40, 40), "PNG", Qt::red);
        QVERIFY(TestHelpers::writeFile(dir + QStringLiteral("/planted.png"), red));
        QVERIFY(TestHelpers::writeFile(dir + QStringLiteral("/control.png"), red));
    }
    planted = dir + QStringLiteral("/planted.png");
    pictureBytes = TestHelpers::readFile(dir + QStringLiteral("/control.png"));
    QVERIFY(!QPixmap::fromImage(QImage::fromData(pictureBytes)).isNull());
#ifdef Q_OS_WIN
    // The network path the UNC rows name, planted where Wine keeps it (by the
    // caller when it traces: looking for it here would be in the trace).
    if (given.isEmpty()) {
        const QString share = TestHelpers::uncShare();
        QVERIFY(QDir().mkpath(share));
        QVERIFY(TestHelpers::writeFile(share + QStringLiteral("/planted.png"), pictureBytes));
    }
#endif
    QVERIFY(QFile::exists(QString::fromLatin1(TestHelpers::QtResourcePicture)));
}

void tst_RequestGate::init()
{
    server = std::make_unique<FakeShopServer>();
    FakeShopServer::Reply reply;
    reply.body = pictureBytes;
    reply.contentType = "image/png";
    server->setReply(QStringLiteral("/pics/control.png"), reply);
    // Answered well after any refused fetch has ended: tells when to look.
    reply.delayMs = 300;
    server->setReply(QStringLiteral("/pics/late.png"), reply);
}

void tst_RequestGate::cleanup()
{
    server.reset();
}

// {PLANTED}: the planted picture's path with forward slashes; {ROOT}: "/" where
// a file URL's path needs one before a drive letter; {DATA}: the picture as base64.
QString tst_RequestGate::expand(QString text) const
{
    text.replace(QStringLiteral("{DATA}"), QString::fromLatin1(pictureBytes.toBase64()));
    return TestHelpers::expandPlanted(text, planted);
}

void tst_RequestGate::hostilePictureUrls_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("file URL") << "file://{ROOT}{PLANTED}";
    QTest::newRow("file URL in capitals") << "FILE://{ROOT}{PLANTED}";
    QTest::newRow("file URL for localhost") << "file://localhost{ROOT}{PLANTED}";
    QTest::newRow("file URL with one slash") << "file:{ROOT}{PLANTED}";
    QTest::newRow("file URL with backslashes") << "file:\\\\{ROOT}{PLANTED}";
    QTest::newRow("bare path") << "{PLANTED}";
    QTest::newRow("file URL naming a host") << "file://{HOST}/share/planted.png";
    QTest::newRow("file URL naming a host, four slashes") << "file:////{HOST}/share/planted.png";
    QTest::newRow("file URL naming a host, backslashes") << "file:\\\\{HOST}\\share\\planted.png";
    QTest::newRow("UNC path") << "\\\\{HOST}\\share\\planted.png";
    QTest::newRow("UNC path with slashes") << "//{HOST}/share/planted.png";
    QTest::newRow("data URL") << "data:image/png;base64,{DATA}";
    QTest::newRow("qrc URL") << QStringLiteral("qrc%1").arg(QLatin1String(TestHelpers::QtResourcePicture));
    QTest::newRow("resource path") << QString::fromLatin1(TestHelpers::QtResourcePicture);
    QTest::newRow("ftp URL") << "ftp://127.0.0.1:1/planted.png";
    QTest::newRow("http URL without a host") << "http:{ROOT}{PLANTED}";
}

// Refused before the network layer: nothing shown, no error but a failed
// download's, while the same picture over http is shown.
void tst_RequestGate::hostilePictureUrls()
{
    QFETCH(QString, url);
    const QUrl hostile(expand(url), QUrl::TolerantMode);
    QVERIFY(!RequestGate::allowedUrl(hostile));

    QLabel label;
    QWidget widget;
    widget.resize(40, 40);
    ImageLoader loader(hostile, &label, QStringLiteral("margin:1px;"), 40, 40, 40, 40);
    ImageDownloader downloader(hostile, &widget);
    QObject owner;
    QNetworkReply* reply = RequestGate::get(hostile, &owner);
    QVERIFY(reply->parent() == &owner);

    QLabel control;
    QWidget controlWidget;
    controlWidget.resize(40, 40);
    ImageLoader controlLoader(QUrl(server->url(QStringLiteral("/pics/control.png"))), &control, QString(), 40, 40, 40,
                              40);
    ImageDownloader controlDownloader(QUrl(server->url(QStringLiteral("/pics/late.png"))), &controlWidget);
    QTRY_VERIFY_WITH_TIMEOUT(!control.pixmap(Qt::ReturnByValue).isNull() && controlWidget.autoFillBackground(),
                             TimeoutMs);
    QCOMPARE(control.pixmap(Qt::ReturnByValue).toImage().pixelColor(20, 20), QColor(Qt::red));

    QVERIFY(reply->isFinished());
    QVERIFY(reply->error() != QNetworkReply::NoError);
    QVERIFY(ReplyLimit::body(reply).isEmpty());
    QVERIFY(label.pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(label.styleSheet().isEmpty());
    QVERIFY(!widget.autoFillBackground());
}

// The control: read directly, the planted pictures are there to be read under
// the names the hostile rows use, and a trace of this sees the reading.
void tst_RequestGate::plantedPicturesAreReachable()
{
    QVERIFY(!QPixmap(planted).isNull());
#ifdef Q_OS_WIN
    QVERIFY(!QPixmap(expand(QStringLiteral("\\\\{HOST}\\share\\planted.png"))).isNull());
    QVERIFY(!QPixmap(expand(QStringLiteral("//{HOST}/share/planted.png"))).isNull());
#endif
}

void tst_RequestGate::apiUrlOutsideHttp_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("http without a host") << "http:{ROOT}{PLANTED}";
    QTest::newRow("a scheme beginning with http") << "httpfile://{ROOT}{PLANTED}";
    QTest::newRow("http without a host, naming a network path") << "http:////{HOST}/share/planted.png";
}

// A text beginning with "http" is taken as a complete URL; one that is no
// http(s) URL with a host ends as a failed request, and nothing is read.
void tst_RequestGate::apiUrlOutsideHttp()
{
    QFETCH(QString, url);
    HttpClient client(nullptr);
    QSignalSpy replies(&client, &HttpClient::responseReceived);
    QSignalSpy errors(&client, &HttpClient::errorOccurred);
    client.postRequest(expand(url), "{}");
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, TimeoutMs);
    QCOMPARE(replies.size(), 0);
}

void tst_RequestGate::redirects_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("refused"); // ends with an error rather than as the redirect itself
    QTest::newRow("to http on the same server") << "{SERVER}/pics/control.png" << false;
    QTest::newRow("relative") << "/pics/control.png" << false;
    QTest::newRow("to a file") << "file://{ROOT}{PLANTED}" << true;
    QTest::newRow("to a network path") << "file://{HOST}/share/planted.png" << true;
    QTest::newRow("to a data URL") << "data:image/png;base64,{DATA}" << true;
    QTest::newRow("to a resource") << QStringLiteral("qrc%1").arg(QLatin1String(TestHelpers::QtResourcePicture))
                                   << true;
}

// No redirect is followed, and one that leaves http(s) is refused outright.
void tst_RequestGate::redirects()
{
    QFETCH(QString, location);
    QFETCH(bool, refused);
    FakeShopServer::Reply redirect;
    redirect.status = 302;
    redirect.contentType = "text/plain";
    redirect.location = expand(location).replace(QStringLiteral("{SERVER}"), server->origin()).toUtf8();
    server->setReply(QStringLiteral("/pics/moved.png"), redirect);

    QLabel label;
    ImageLoader loader(QUrl(server->url(QStringLiteral("/pics/moved.png"))), &label, QString(), 40, 40, 40, 40);
    QObject owner;
    QNetworkReply* reply = RequestGate::get(QUrl(server->url(QStringLiteral("/pics/moved.png"))), &owner);
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), TimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo(QStringLiteral("/pics/moved.png")).size(), 2, TimeoutMs);

    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 302);
    QCOMPARE(reply->error() != QNetworkReply::NoError, refused);
    QCOMPARE(server->requestsTo(QStringLiteral("/pics/control.png")).size(), 0);
    QVERIFY(label.pixmap(Qt::ReturnByValue).isNull());
}

// A cookie set by one reply goes back with no later request: not to the API,
// not to a picture or anything else on the same host.
void tst_RequestGate::cookiesNeverSentBack()
{
    FakeShopServer::Reply setter;
    setter.body = "{}";
    setter.setCookie = "session=buyer-1234; Path=/";
    server->setReply(QStringLiteral("/api/first"), setter);

    QObject owner;
    QNetworkReply* first =
        RequestGate::post(QUrl(server->url(QStringLiteral("/api/first"))), "application/json", "{}", &owner);
    QTRY_VERIFY_WITH_TIMEOUT(first->isFinished(), TimeoutMs);
    // The cookie did arrive: the client is the one that must drop it.
    QCOMPARE(first->rawHeader("Set-Cookie"), setter.setCookie);

    QNetworkReply* post =
        RequestGate::post(QUrl(server->url(QStringLiteral("/api/first"))), "application/json", "{}", &owner);
    QNetworkReply* get = RequestGate::get(QUrl(server->url(QStringLiteral("/pics/control.png"))), &owner);
    QTRY_VERIFY_WITH_TIMEOUT(post->isFinished() && get->isFinished(), TimeoutMs);
    QCOMPARE(get->error(), QNetworkReply::NoError);
    const QList<FakeShopServer::Request> seen =
        server->requestsTo(QStringLiteral("/api/first")) + server->requestsTo(QStringLiteral("/pics/control.png"));
    QCOMPARE(seen.size(), 3);
    for (const FakeShopServer::Request& request : seen)
        QCOMPARE(request.cookie, QByteArray());
}

QTEST_MAIN(tst_RequestGate)
#include "tst_requestgate.moc"
