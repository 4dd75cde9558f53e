/*
 * Runs HttpClient against a fake server on the loopback address and checks what reaches the
 * server, whether the outcome comes back as a reply or an error, and which tag comes with it.
 * Before each test a new server is started and the API base is pointed at it; afterwards both are
 * undone. A test first sets the server's answers, then creates the client and attaches spies or
 * lambdas, then posts and lets the event loop run until the expected number of signals has
 * arrived. The tag is the text the caller passed, with the base cut off, so callers can tell their
 * requests apart by path.
 */
#include "api/ShopSettings.h"
#include "net/HttpClient.h"

#include "support/FakeShopServer.h"
#include "support/TestHelpers.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Upper bound for one wait, not a pause: the QTRY macros return as soon as their condition holds.
// It has to stay well above the 800 ms delay used for the slow reply.
constexpr int TimeoutMs = 10000;

// The variable must be set before the reload, since the reload is what makes the settings take up
// the new base. Call this before posting, so that the request is built from the intended address.
void useApiBase(const QString& base)
{
    qputenv("VESKARO_API_BASE_URL", base.toUtf8());
    ShopSettings::reload();
}

} // namespace

class tst_HttpClient : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pathRequestIsTaggedWithThePath();
    void completeUrlIsTaggedWithTheWholeUrl();
    void upperCaseSchemeIsAppendedToTheBase();
    void overlappingRequestsReportedInFinishOrder();
    void errorsReportedOnlyAsErrors_data();
    void errorsReportedOnlyAsErrors();
    void serverReceivesExactlyWhatWasPosted();
    void addsNoHeaderOfItsOwn();
    void emptyReplyBody();
    void contextComesBackWithItsOwnReply();
    void upperCaseBaseSettingStillGivesBarePathTags();

private:
    // Replaced before each test and each data row, so requests().size() counts the requests of the
    // current one alone.
    std::unique_ptr<FakeShopServer> server;
};

void tst_HttpClient::init()
{
    // The server has to exist before its base URL can be asked for and put into the settings.
    server = std::make_unique<FakeShopServer>();
    useApiBase(server->apiBaseUrl());
}

// Qt Test calls this after a failed check too, so a test that stops early does not leave its base
// behind. The variable is removed before the reload; the other way round, the settings would take
// up the address of the stopped server again.
void tst_HttpClient::cleanup()
{
    server.reset();
    qunsetenv("VESKARO_API_BASE_URL");
    ShopSettings::reload();
}

void tst_HttpClient::pathRequestIsTaggedWithThePath()
{
    server->setApiReply(QStringLiteral("/app/info/"), R"({"code": 20000, "data": {"list": []}})");
    HttpClient client(nullptr);
    QSignalSpy replies(&client, &HttpClient::responseReceived);
    QSignalSpy errors(&client, &HttpClient::errorOccurred);

    // The path is joined to the base for sending, so "/app/info/" arrives as
    // "/api/soft/app/info/", while the tag in the signal's second argument stays "/app/info/".
    client.postRequest(QStringLiteral("/app/info/"), "{}");
    QTRY_COMPARE_WITH_TIMEOUT(replies.count(), 1, TimeoutMs);
    QCOMPARE(replies.at(0).at(0).toByteArray(), QByteArray(R"({"code": 20000, "data": {"list": []}})"));
    QCOMPARE(replies.at(0).at(1).toString(), QStringLiteral("/app/info/"));
    QCOMPARE(errors.count(), 0);
    QCOMPARE(server->requests().size(), 1);
    QCOMPARE(server->requests().at(0).path, QStringLiteral("/api/soft/app/info/"));
}

void tst_HttpClient::completeUrlIsTaggedWithTheWholeUrl()
{
    FakeShopServer::Reply reply;
    reply.body = "beacon ok";
    reply.contentType = "text/plain";
    server->setReply(QStringLiteral("/hc"), reply);
    HttpClient client(nullptr);
    QSignalSpy replies(&client, &HttpClient::responseReceived);

    // A text that starts with a lower-case "http" scheme is taken as a complete URL. No base is
    // put in front, so the server sees "/hc" and the tag is the URL in full.
    client.postRequest(server->beaconUrl(), "{\n    \"eid\": \"10\"\n}\n");
    QTRY_COMPARE_WITH_TIMEOUT(replies.count(), 1, TimeoutMs);
    QCOMPARE(replies.at(0).at(0).toByteArray(), QByteArray("beacon ok"));
    QCOMPARE(replies.at(0).at(1).toString(), server->beaconUrl());
    QCOMPARE(server->requests().size(), 1);
    QCOMPARE(server->requests().at(0).path, QStringLiteral("/hc"));
    QCOMPARE(server->requests().at(0).method, QStringLiteral("POST"));
}

void tst_HttpClient::upperCaseSchemeIsAppendedToTheBase()
{
    // The same beacon answer exists, so reaching "/hc" would be a success.
    FakeShopServer::Reply reply;
    reply.body = "beacon ok";
    server->setReply(QStringLiteral("/hc"), reply);
    const QString upperCaseUrl = QStringLiteral("HTTP://127.0.0.1:%1/hc").arg(server->port());

    // Capturing starts before the client exists, so the warning written for the failed request is
    // sure to be in it.
    TestHelpers::LogCapture log;
    HttpClient client(nullptr);
    QSignalSpy replies(&client, &HttpClient::responseReceived);
    QSignalSpy errors(&client, &HttpClient::errorOccurred);
    client.postRequest(upperCaseUrl, "{}");
    // Waits for either outcome. An unwanted success ends the wait at once and is then named by the
    // checks below, instead of showing up as a timeout.
    QTRY_COMPARE_WITH_TIMEOUT(replies.count() + errors.count(), 1, TimeoutMs);

    // Glued to the base, the text becomes a path on the API server, which knows no such path.
    QVERIFY(server->requestsTo(QStringLiteral("/hc")).isEmpty());
    QCOMPARE(server->requests().size(), 1);
    QVERIFY2(server->requests().at(0).path.startsWith(QStringLiteral("/api/softHTTP")),
             qPrintable(server->requests().at(0).path));
    QCOMPARE(replies.count(), 0);
    QCOMPARE(errors.count(), 1);
    const QString tag = errors.at(0).at(1).toString();
    QVERIFY(tag != QStringLiteral("/hc"));
    QCOMPARE(tag, upperCaseUrl); // the base text is cut out of the glued URL, leaving what was passed
    QVERIFY(log.contains(QStringLiteral("[WARNING]urlerror:")));
}

// Two requests to one path overlap, and the one sent last is answered first. Signals must follow
// the order of finishing, not of posting, so a caller must not match replies to requests by
// counting.
void tst_HttpClient::overlappingRequestsReportedInFinishOrder()
{
    // The answer repeats the request body, because both requests carry the same tag and could not
    // be told apart otherwise. The body also picks the delay: 800 ms for "slow", none for "fast".
    server->setHandler(QStringLiteral("/api/soft/order/pay_status/"), [](const FakeShopServer::Request& request) {
        FakeShopServer::Reply reply;
        reply.body = "answer to " + request.body;
        reply.delayMs = request.body == "slow" ? 800 : 0;
        return reply;
    });
    HttpClient client(nullptr);
    QSignalSpy replies(&client, &HttpClient::responseReceived);

    client.postRequest(QStringLiteral("/order/pay_status/"), "slow");
    // The fast one goes out only once the slow one is at the server, so the order is known.
    QTRY_COMPARE_WITH_TIMEOUT(server->requests().size(), 1, TimeoutMs);
    client.postRequest(QStringLiteral("/order/pay_status/"), "fast");

    QTRY_COMPARE_WITH_TIMEOUT(replies.count(), 2, TimeoutMs);
    // This order holds as long as the fast exchange is done within the 800 ms the slow reply is
    // kept back.
    QCOMPARE(replies.at(0).at(0).toByteArray(), QByteArray("answer to fast"));
    QCOMPARE(replies.at(1).at(0).toByteArray(), QByteArray("answer to slow"));
    QCOMPARE(replies.at(0).at(1).toString(), QStringLiteral("/order/pay_status/"));
    QCOMPARE(replies.at(1).at(1).toString(), QStringLiteral("/order/pay_status/"));
}

// Each row must end in exactly one errorOccurred and no responseReceived, whether the server
// answers with an error status or cannot be reached.
void tst_HttpClient::errorsReportedOnlyAsErrors_data()
{
    QTest::addColumn<int>("status"); // 0: nothing listens at the base
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("errorText"); // part of the error string; "" for any
    QTest::newRow("404") << 404 << QStringLiteral("/order/ali_url/") << QString();
    QTest::newRow("500") << 500 << QStringLiteral("/order/ali_url/") << QString();
    QTest::newRow("403") << 403 << QStringLiteral("/order/ali_url/") << QString();
    QTest::newRow("connection refused") << 0 << QStringLiteral("/order/pay_status/") << QStringLiteral("refused");
}

void tst_HttpClient::errorsReportedOnlyAsErrors()
{
    QFETCH(int, status);
    QFETCH(QString, path);
    QFETCH(QString, errorText);
    // Starts as the base that init() set. The refused row replaces it, and the expected log line
    // further down is built from whichever base was in use.
    QString base = server->apiBaseUrl();
    if (status == 0) {
        // The server from init() keeps running in this row, but the base now names a port where
        // nothing listens, so the connection itself fails and no HTTP status exists.
        base = QStringLiteral("http://127.0.0.1:%1/api/soft").arg(TestHelpers::closedPort());
        useApiBase(base);
    } else {
        // A valid success envelope in the body must not turn the error into a reply.
        server->setApiReply(path, R"({"code": 20000, "data": {}})", status);
    }

    TestHelpers::LogCapture log;
    HttpClient client(nullptr);
    QSignalSpy replies(&client, &HttpClient::responseReceived);
    QSignalSpy errors(&client, &HttpClient::errorOccurred);
    client.postRequest(path, "{}");

    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, TimeoutMs);
    // Whatever the failed reply queued is delivered now.
    QCoreApplication::processEvents();
    QCOMPARE(replies.count(), 0);
    QCOMPARE(errors.count(), 1);
    // Errors carry the same bare path as replies do, so one lookup by tag can serve both signals.
    QCOMPARE(errors.at(0).at(1).toString(), path);
    const QString error = errors.at(0).at(0).toString();
    QVERIFY(!error.isEmpty());
    QVERIFY2(error.contains(errorText, Qt::CaseInsensitive), qPrintable(error));
    const QString expectedLine = QStringLiteral("[WARNING]urlerror: QUrl(\"%1%2\")").arg(base, path);
    QVERIFY2(log.lines().contains(expectedLine), qPrintable(log.lines().join(QLatin1Char('\n'))));
    // The full line was found above; this makes sure that one failure is not logged twice.
    QCOMPARE(log.count(QStringLiteral("[WARNING]urlerror:")), 1);
}

void tst_HttpClient::serverReceivesExactlyWhatWasPosted()
{
    server->setApiReply(QStringLiteral("/order/wxchat_url/"), "{}");
    HttpClient client(nullptr);
    QSignalSpy replies(&client, &HttpClient::responseReceived);
    // Indentation, line breaks and the final newline are part of the check. A client that parsed
    // the JSON and wrote it out again could keep the meaning and still change these bytes.
    const QByteArray body = "{\n    \"mobile\": \"13800138000\",\n    \"price\": 179.5,\n    \"version_id\": 3\n}\n";

    client.postRequest(QStringLiteral("/order/wxchat_url/"), body);
    QTRY_COMPARE_WITH_TIMEOUT(replies.count(), 1, TimeoutMs);
    const QList<FakeShopServer::Request> received = server->apiRequests(QStringLiteral("/order/wxchat_url/"));
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.at(0).method, QStringLiteral("POST"));
    QCOMPARE(received.at(0).path, QStringLiteral("/api/soft/order/wxchat_url/"));
    QCOMPARE(received.at(0).contentType, QStringLiteral("application/json"));
    QCOMPARE(received.at(0).body, body);
}

void tst_HttpClient::addsNoHeaderOfItsOwn()
{
    // A bare network manager posting with nothing but the content type sets the
    // headers the network layer always sends; the client must send no more.
    server->setApiReply(QStringLiteral("/app/info/"), "{}");
    QNetworkAccessManager bare;
    QNetworkRequest request(QUrl(server->apiBaseUrl() + QStringLiteral("/app/info/")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* bareReply = bare.post(request, QByteArray("{}"));
    // The bare request has to finish before the client posts, because the two are told apart below
    // by their order at the server: index 0 is the bare one, index 1 the client's.
    QTRY_VERIFY_WITH_TIMEOUT(bareReply->isFinished(), TimeoutMs);
    // The caller of post() has to dispose of the reply, and deleteLater() leaves that to the event
    // loop.
    bareReply->deleteLater();

    HttpClient client(nullptr);
    QSignalSpy replies(&client, &HttpClient::responseReceived);
    client.postRequest(QStringLiteral("/app/info/"), "{}");
    QTRY_COMPARE_WITH_TIMEOUT(replies.count(), 1, TimeoutMs);

    const QList<FakeShopServer::Request> received = server->apiRequests(QStringLiteral("/app/info/"));
    QCOMPARE(received.size(), 2);
    // Without this, two counts of zero would agree and the comparison below would prove nothing.
    QVERIFY(received.at(0).headerCount > 0);
    QCOMPARE(received.at(1).headerCount, received.at(0).headerCount);
}

void tst_HttpClient::emptyReplyBody()
{
    FakeShopServer::Reply reply;
    reply.body = QByteArray();
    server->setReply(QStringLiteral("/api/soft/order/mobile/"), reply);
    HttpClient client(nullptr);
    QSignalSpy replies(&client, &HttpClient::responseReceived);
    QSignalSpy errors(&client, &HttpClient::errorOccurred);
    client.postRequest(QStringLiteral("/order/mobile/"), "{}");
    // A successful reply without a body still has to be reported, as one responseReceived with an
    // empty array. A caller waiting for an answer would otherwise hear nothing.
    QTRY_COMPARE_WITH_TIMEOUT(replies.count(), 1, TimeoutMs);
    QVERIFY(replies.at(0).at(0).toByteArray().isEmpty());
    QCOMPARE(errors.count(), 0);
}

// Each reply brings back the context of the request it answers, whichever
// finishes first, through the context signal and just before the plain one.
void tst_HttpClient::contextComesBackWithItsOwnReply()
{
    server->setApiReply(QStringLiteral("/order/pay_status/"), R"({"code": 20000, "data": {"status": 1}})");
    // The first request's reply is held until the others are answered: it finishes last.
    server->holdReplies(QStringLiteral("/api/soft/order/pay_status/"),
                        [](const FakeShopServer::Request&, int, const FakeShopServer::Reply&) { return true; });
    server->setApiReply(QStringLiteral("/order/mobile/"), R"({"code": 20000, "data": {"list": []}})");
    server->setApiReply(QStringLiteral("/order/ali_url/"), "{}", 500);
    HttpClient client(nullptr);
    // All four signals write into this one list, so it keeps their order relative to each other,
    // which separate spies would not show.
    QStringList order;
    QList<QPair<QString, QVariant>> replies;
    QList<QPair<QString, QVariant>> errors;
    connect(&client, &HttpClient::responseWithContext, this,
            [&](const QByteArray&, const QString& tag, const QVariant& context) {
                replies.append({tag, context});
                order << QStringLiteral("context ") + tag;
            });
    connect(&client, &HttpClient::errorWithContext, this,
            [&](const QString&, const QString& tag, const QVariant& context) {
                errors.append({tag, context});
                order << QStringLiteral("context ") + tag;
            });
    connect(&client, &HttpClient::responseReceived, this,
            [&](const QByteArray&, const QString& tag) { order << QStringLiteral("plain ") + tag; });
    connect(&client, &HttpClient::errorOccurred, this,
            [&](const QString&, const QString& tag) { order << QStringLiteral("plain ") + tag; });

    client.postRequest(QStringLiteral("/order/pay_status/"), "{\"order_no\": \"A1\"}", QStringLiteral("VK-1"));
    // Go on only when the first reply is on hold; from here on it cannot finish until
    // releaseHeld().
    QTRY_COMPARE_WITH_TIMEOUT(server->held(), 1, TimeoutMs);
    // The contexts differ in type as well as value: a number here, a string next, and none in the
    // last call, which must come back as an invalid QVariant.
    client.postRequest(QStringLiteral("/order/mobile/"), "{}", 42);
    client.postRequest(QStringLiteral("/order/ali_url/"), "{\"order_no\": \"B2\"}", QStringLiteral("VK-2"));
    client.postRequest(QStringLiteral("/order/mobile/"), "{}");
    // Three of the four can finish now: two replies and the 500. The fourth is let go only after
    // that, which fixes its place at the end.
    QTRY_COMPARE_WITH_TIMEOUT(replies.size() + errors.size(), 3, TimeoutMs);
    server->releaseHeld();
    QTRY_COMPARE_WITH_TIMEOUT(replies.size() + errors.size(), 4, TimeoutMs);

    // The held first one finishes last; the two to the same path come back
    // with their own contexts in either order.
    QCOMPARE(replies.last(), qMakePair(QStringLiteral("/order/pay_status/"), QVariant(QStringLiteral("VK-1"))));
    QList<QVariant> mobileContexts;
    // Of the three successes the last is the held one, so the first two are those for
    // "/order/mobile/".
    for (const auto& reply : replies.mid(0, 2)) {
        QCOMPARE(reply.first, QStringLiteral("/order/mobile/"));
        mobileContexts << reply.second;
    }
    QVERIFY2(mobileContexts.contains(QVariant(42)) && mobileContexts.contains(QVariant()),
             "each reply to the same path brings its own context");
    QCOMPARE(errors, (QList<QPair<QString, QVariant>>{{QStringLiteral("/order/ali_url/"), QStringLiteral("VK-2")}}));
    QCOMPARE(order.size(), 8);
    // Four requests with two signals each give eight entries, read in pairs: "context
    // /order/mobile/" must be followed directly by "plain /order/mobile/". Another request's
    // signal between the two would break a pair.
    for (int i = 0; i < order.size(); i += 2) {
        QVERIFY2(order[i].startsWith(QLatin1String("context ")), qPrintable(order.join(QLatin1Char(','))));
        // replace() changes the string it is called on, so it works on a copy and leaves the
        // recorded entry as it was.
        QCOMPARE(order[i + 1], QString(order[i]).replace(QLatin1String("context "), QLatin1String("plain ")));
    }
}

void tst_HttpClient::upperCaseBaseSettingStillGivesBarePathTags()
{
    // Differs from init() in two ways, the upper-case scheme and the trailing slash. QUrl turns
    // the scheme into lower case, so cutting the setting's raw text out of the request URL would
    // not match. The tag must still be the bare path, and the slash must not be doubled on the way
    // to the server.
    useApiBase(QStringLiteral("HTTP://127.0.0.1:%1/api/soft/").arg(server->port()));
    server->setApiReply(QStringLiteral("/version/info/"), "{}");
    HttpClient client(nullptr);
    QSignalSpy replies(&client, &HttpClient::responseReceived);
    client.postRequest(QStringLiteral("/version/info/"), "{}");
    QTRY_COMPARE_WITH_TIMEOUT(replies.count(), 1, TimeoutMs);
    QCOMPARE(replies.at(0).at(1).toString(), QStringLiteral("/version/info/"));
    QCOMPARE(server->apiRequests(QStringLiteral("/version/info/")).size(), 1);
}

// The test class is declared in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(tst_HttpClient)
#include "tst_httpclient.moc"
