/*
 * Checks how the main window handles shop replies and transport errors according to their tag, and
 * what each leaves behind in the widgets, the log and the request record of a fake shop. Some
 * tests let replies travel from the fake server through the HTTP client; others call the window's
 * handler directly with a body and tag of their own. Replies are set up before openWindow, because
 * the window starts asking the shop once it opens. Checks that nothing further was requested wait
 * for the network to go idle first, so that a stray request would already be counted.
 */
#include "support/WindowDriver.h"

#include "net/HttpClient.h"
#include "support/ShopReplies.h"
#include "support/TestHelpers.h"
#include "ui/MainWindow.h"

#include <QComboBox>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using TestHelpers::LogCapture;

namespace {

// Pictures on the fake server when pictureServer is given, data URLs otherwise.
QJsonObject appEntry(int id, const QString& prefix, const QString& interview,
                     const FakeShopServer* pictureServer = nullptr)
{
    // With a server, prefix "a" and kind "logo" give the address of /img/a-logo.png there. Without
    // one, the picture travels inside the reply and causes no request, which keeps request counts
    // simple.
    auto picture = [&](const QString& kind) {
        return pictureServer ? pictureServer->url(QStringLiteral("/img/%1-%2.png").arg(prefix, kind))
                             : TestHelpers::pngDataUrl(QSize(60, 30));
    };
    return ShopReplies::app(id, picture(QStringLiteral("logo")), picture(QStringLiteral("detail")),
                            picture(QStringLiteral("background")), picture(QStringLiteral("leftdown")),
                            QStringLiteral("Veskaro ") + prefix, interview);
}

// Reaches the handler by name through the meta-object, so the name and argument types must match
// the window's declaration or the call returns false. The direct connection runs the handler to
// its end before this returns, so callers may check its immediate effects at once. A failing
// QVERIFY leaves this helper but not the calling test function.
void dispatch(MainWindow& window, const QByteArray& body, const QString& tag)
{
    QVERIFY(QMetaObject::invokeMethod(&window, "handleHttpResponse", Qt::DirectConnection, Q_ARG(QByteArray, body),
                                      Q_ARG(QString, tag)));
}

QStringList comboItems(QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Counts GET only, so a request with another method on the same path does not change the result.
int getRequests(const FakeShopServer& shop, const QString& path)
{
    int n = 0;
    for (const FakeShopServer::Request& request : shop.requestsTo(path))
        n += request.method == QLatin1String("GET") ? 1 : 0;
    return n;
}

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data is not a test itself but fills
// the table for the slot of the same name. Each test builds its own WindowDriver, so no window or
// shop state passes from one to the next or between rows.
class tst_Dispatcher : public QObject
{
    Q_OBJECT

private slots:
    void oneApplicationEntry();
    void twoApplicationEntries();
    void versionsAccumulate();
    void emptyVersionList();
    void failedOrMalformedReplies_data();
    void failedOrMalformedReplies();
    void tagsMatchExactly_data();
    void tagsMatchExactly();
    void transportErrors_data();
    void transportErrors();
    void beaconReplyChangesNothing_data();
    void beaconReplyChangesNothing();
};

void tst_Dispatcher::oneApplicationEntry()
{
    WindowDriver f;
    // Markup and an entity are in the text on purpose: the label must receive both unchanged
    // inside the paragraph wrapper, neither escaped nor decoded.
    const QString interview = QStringLiteral("<b>一键</b>安装 &amp; 永久更新");
    f.server().setApiReply(QStringLiteral("/app/info/"),
                           ShopReplies::listReply({appEntry(7, QStringLiteral("a"), interview)}));
    f.server().setApiReply(
        QStringLiteral("/version/info/"),
        ShopReplies::listReply({ShopReplies::version(1, QStringLiteral("专业版"), QStringLiteral("199.00"))}));
    f.openWindow(1);

    QTRY_COMPARE_WITH_TIMEOUT(f.server().apiRequests(QStringLiteral("/version/info/")).size(), 1, 5000);
    // Compared byte for byte: the indented layout and final newline are what QJsonDocument writes
    // by default. Switching the client to compact output would fail here although the JSON means
    // the same.
    QCOMPARE(f.server().apiRequests(QStringLiteral("/version/info/")).first().body,
             QByteArray("{\n    \"app_id\": 7\n}\n"));

    auto* label = f.child<QLabel>("interview");
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("<p style='line-height: 35px;'>") + interview + QStringLiteral("</p>"));
    QVERIFY(label->wordWrap());

    // Nothing asks for the versions a second time: a request the replies caused
    // has reached the shop once the client has none under way.
    QVERIFY(f.waitForNetworkIdle());
    QCOMPARE(f.server().apiRequests(QStringLiteral("/version/info/")).size(), 1);
    QCOMPARE(f.server().apiRequests(QStringLiteral("/app/info/")).size(), 1);
}

void tst_Dispatcher::twoApplicationEntries()
{
    WindowDriver f;
    FakeShopServer& shop = f.server();
    const QByteArray png = TestHelpers::pictureBytes(QSize(200, 100));
    // Registers six pictures, three kinds for each of the two prefixes. The entries also carry a
    // logo address, which gets no reply here and is left out of the counts below.
    for (const QString& prefix : {QStringLiteral("a"), QStringLiteral("b")}) {
        for (const QString& kind :
             {QStringLiteral("detail"), QStringLiteral("background"), QStringLiteral("leftdown")}) {
            FakeShopServer::Reply picture;
            picture.body = png;
            picture.contentType = "image/png";
            shop.setReply(QStringLiteral("/img/%1-%2.png").arg(prefix, kind), picture);
        }
    }
    shop.setApiReply(QStringLiteral("/app/info/"),
                     ShopReplies::listReply({appEntry(7, QStringLiteral("a"), QStringLiteral("first text"), &shop),
                                             appEntry(8, QStringLiteral("b"), QStringLiteral("second text"), &shop)}));
    // The handler is registered under the full path, whereas setApiReply takes the part after
    // /api/soft. It builds the version name from the app_id it was sent, so a request for 7 yields
    // "版本7" and the combo box shows which requests were answered.
    shop.setHandler(QStringLiteral("/api/soft/version/info/"), [](const FakeShopServer::Request& request) {
        const int appId = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("app_id")).toInt();
        const QJsonObject data{
            {QStringLiteral("list"),
             QJsonArray{ShopReplies::version(appId, QStringLiteral("版本%1").arg(appId), QStringLiteral("99.00"))}}};
        FakeShopServer::Reply reply;
        // Deliberately an envelope without "msg": a successful reply needs none.
        reply.body = "{\"code\":20000,\"data\":" + QJsonDocument(data).toJson(QJsonDocument::Compact) + "}";
        return reply;
    });
    f.openWindow(2);

    auto* choice = f.versionChoice();
    QTRY_COMPARE_WITH_TIMEOUT(choice->count(), 2, 5000);
    QStringList items = comboItems(choice);
    // The two version replies may arrive in either order, so the items are sorted before they are
    // compared.
    items.sort();
    QCOMPARE(items, (QStringList{QStringLiteral("版本7"), QStringLiteral("版本8")}));

    QList<int> appIds;
    for (const QJsonObject& body : f.requestObjects(QStringLiteral("/version/info/")))
        appIds << body.value(QStringLiteral("app_id")).toInt();
    // Sorted for the same reason: what matters is that 7 and 8 are each asked for once, not which
    // goes first.
    std::sort(appIds.begin(), appIds.end());
    QCOMPARE(appIds, (QList<int>{7, 8}));

    // Both entries write to the same label, so the text of the last one in the list remains.
    QCOMPARE(f.child<QLabel>("interview")->text(), QStringLiteral("<p style='line-height: 35px;'>second text</p>"));

    // The pictures come from the first entry only, each fetched once.
    const QStringList firstPictures{QStringLiteral("/img/a-detail.png"), QStringLiteral("/img/a-background.png"),
                                    QStringLiteral("/img/a-leftdown.png")};
    for (const QString& path : firstPictures)
        QTRY_COMPARE_WITH_TIMEOUT(getRequests(shop, path), 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(f.catalogueLoaded(), 5000);
    // The picture fetchers keep their connections to themselves, so a second
    // fetch is the only event there could be: watched for over a short spell.
    const QStringList secondPictures{QStringLiteral("/img/b-detail.png"), QStringLiteral("/img/b-background.png"),
                                     QStringLiteral("/img/b-leftdown.png")};
    // The condition turns true on an unwanted fetch, so the wait is meant to run out: the test
    // passes only if no count strays from 1 for the first entry or 0 for the second.
    QVERIFY(!WindowDriver::waitFor(
        [&] {
            for (const QString& path : firstPictures)
                if (getRequests(shop, path) != 1)
                    return true;
            for (const QString& path : secondPictures)
                if (getRequests(shop, path) != 0)
                    return true;
            return false;
        },
        400, 20));
    // Reads the counts once more after the wait; QCOMPARE prints the actual number if one has
    // changed.
    for (const QString& path : firstPictures)
        QCOMPARE(getRequests(shop, path), 1);
    for (const QString& path : secondPictures)
        QCOMPARE(getRequests(shop, path), 0);
}

void tst_Dispatcher::versionsAccumulate()
{
    // Declared before the driver, so it is in place before the window opens and is destroyed after
    // the driver.
    LogCapture log;
    WindowDriver f;
    // The ids run 3, 1, 2, so a combo box ordered by id would not match the expected list; the
    // order of the reply has to survive.
    const QByteArray reply =
        ShopReplies::listReply({ShopReplies::version(3, QStringLiteral("基础版"), QStringLiteral("99.00")),
                                ShopReplies::version(1, QStringLiteral("专业版"), QStringLiteral("199.00")),
                                ShopReplies::version(2, QStringLiteral("企业版"), QStringLiteral("299.00"))});
    // This sets up the start-up replies, including an empty version list, which the next line
    // replaces with the three versions. The order of the two calls therefore matters.
    f.serveCatalogue({});
    f.server().setApiReply(QStringLiteral("/version/info/"), reply);
    MainWindow& window = f.openWindow(3);

    auto* choice = f.versionChoice();
    const QStringList three{QStringLiteral("基础版"), QStringLiteral("专业版"), QStringLiteral("企业版")};
    QCOMPARE(comboItems(choice), three);
    QCOMPARE(choice->currentIndex(), 0);
    QCOMPARE(choice->currentText(), QStringLiteral("基础版"));
    // Waited for here because the reply came over the network; after the direct dispatch below,
    // the same kind of line can be read at once.
    QTRY_VERIFY_WITH_TIMEOUT(log.lines().contains(QStringLiteral("[INFO] goods_info count: 3")), 2000);

    // A second reply adds behind the first; nothing is cleared.
    dispatch(window, reply, QStringLiteral("/version/info/"));
    QCOMPARE(comboItems(choice), three + three);
    // Adding items must not move the selection: with six entries the first one is still current.
    QCOMPARE(choice->currentIndex(), 0);
    // The logged count is the running total, 3 + 3 = 6, not the size of the latest reply.
    QVERIFY(log.lines().contains(QStringLiteral("[INFO] goods_info count: 6")));
}

void tst_Dispatcher::emptyVersionList()
{
    LogCapture log;
    WindowDriver f;
    f.serveCatalogue({});
    f.openWindow();
    // The log line is the sign that the empty reply was handled. Without waiting for it, the count
    // of 0 below would also pass before any reply had arrived.
    QTRY_VERIFY_WITH_TIMEOUT(log.lines().contains(QStringLiteral("[INFO] goods_info count: 0")), 5000);
    QCOMPARE(f.versionChoice()->count(), 0);
}

void tst_Dispatcher::failedOrMalformedReplies_data()
{
    QTest::addColumn<QByteArray>("body");
    // An empty string means that no [ERROR] line may appear at all.
    QTest::addColumn<QString>("expectedLine");
    // The app ids that the versions requests must carry, in order; an empty list means that no
    // such request may be sent.
    QTest::addColumn<QList<int>>("expectedAppIds");

    // Literal envelopes on purpose: each row is a wire variant (a code of the
    // wrong type or value, missing keys, escapes, no JSON at all).
    const QByteArray inData = R"("data": {"list": [{"id": 7, "interview": "x"}]})";
    // Only the number 20000 means success, so the string "20000" is a failure. The id 7 sits under
    // "data", which a failed envelope does not read, so no versions request follows.
    QTest::newRow("code as a string") << QByteArray(R"({"code": "20000", "msg": "服务维护中", )" + inData + "}")
                                      << QStringLiteral("[ERROR] 错误信息: \"服务维护中\"") << QList<int>{};
    QTest::newRow("other code") << QByteArray(R"({"code": 40100, "msg": "app unknown", )" + inData + "}")
                                << QStringLiteral("[ERROR] 错误信息: \"app unknown\"") << QList<int>{};
    // A missing message is still logged, as an empty pair of quotes.
    QTest::newRow("no msg") << QByteArray(R"({"code": 40100})") << QStringLiteral("[ERROR] 错误信息: \"\"")
                            << QList<int>{};
    QTest::newRow("msg with quotes") << QByteArray(R"({"code": 500, "msg": "bad \"app\" \\ name"})")
                                     << QStringLiteral("[ERROR] 错误信息: \"bad \\\"app\\\" \\\\ name\"")
                                     << QList<int>{};
    // A failed envelope hands on the whole top level, where a list is read.
    QTest::newRow("failed envelope, list at top") << QByteArray(R"({"code": 1, "msg": "m", "list": [{"id": 9}]})")
                                                  << QStringLiteral("[ERROR] 错误信息: \"m\"") << QList<int>{9};
    QTest::newRow("empty body") << QByteArray() << QStringLiteral("[ERROR] Invalid JSON document.") << QList<int>{};
    QTest::newRow("not json") << QByteArray("<html>busy</html>") << QStringLiteral("[ERROR] Invalid JSON document.")
                              << QList<int>{};
    // This is valid JSON, so no parse error is logged, but the top level is an array and not an
    // object. The id 7 inside it is not found and nothing is requested.
    QTest::newRow("array body") << QByteArray(R"([{"code": 20000, "data": {"list": [{"id": 7}]}}])") << QString()
                                << QList<int>{};
}

void tst_Dispatcher::failedOrMalformedReplies()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expectedLine);
    QFETCH(QList<int>, expectedAppIds);

    LogCapture log;
    WindowDriver f;
    f.server().setApiReply(QStringLiteral("/app/info/"), body);
    // The row that applies id 9 does cause a versions request. An empty successful reply to it
    // adds no further [ERROR] line to the one expected.
    f.server().setApiReply(QStringLiteral("/version/info/"), ShopReplies::listReply({}));
    f.openWindow();
    // The spy has to be connected before the first reply is delivered, since the first recorded
    // signal must be the one for /app/info/; its second argument is the tag.
    QSignalSpy replies(f.httpClient(), &HttpClient::responseReceived);
    QTRY_VERIFY_WITH_TIMEOUT(replies.count() >= 1, 5000);
    QCOMPARE(replies.first().at(1).toString(), QStringLiteral("/app/info/"));
    // A versions request the reply caused has been answered once none is under way.
    QVERIFY(f.waitForNetworkIdle());

    // The full list of error lines is compared, so a repeated or additional error fails the row as
    // well as a missing one.
    QStringList errors;
    for (const QString& line : log.lines()) {
        if (line.startsWith(QLatin1String("[ERROR]")))
            errors << line;
    }
    if (expectedLine.isEmpty())
        QCOMPARE(errors, QStringList());
    else
        QCOMPARE(errors, QStringList{expectedLine});

    QList<int> appIds;
    for (const QJsonObject& request : f.requestObjects(QStringLiteral("/version/info/")))
        appIds << request.value(QStringLiteral("app_id")).toInt();
    QCOMPARE(appIds, expectedAppIds);
    // No entry was applied: the label keeps the text of the form.
    if (expectedAppIds.isEmpty())
        QCOMPARE(f.child<QLabel>("interview")->text(), QStringLiteral("TextLabel"));
}

void tst_Dispatcher::tagsMatchExactly_data()
{
    // Near misses of the two real tags, differing in letter case or in a slash at either end.
    QTest::addColumn<QString>("tag");
    QTest::newRow("upper case") << QStringLiteral("/APP/INFO/");
    QTest::newRow("no final slash") << QStringLiteral("/app/info");
    QTest::newRow("versions, mixed case") << QStringLiteral("/Version/Info/");
    QTest::newRow("versions, no final slash") << QStringLiteral("/version/info");
    QTest::newRow("no leading slash") << QStringLiteral("app/info/");
}

void tst_Dispatcher::tagsMatchExactly()
{
    QFETCH(QString, tag);
    LogCapture log;
    WindowDriver f;
    f.serveCatalogue({WindowDriver::version(1, QStringLiteral("专业版"), QStringLiteral("199.00"))});
    MainWindow& window = f.openWindow(1);
    QTRY_COMPARE_WITH_TIMEOUT(f.server().apiRequests(QStringLiteral("/version/info/")).size(), 1, 5000);
    auto* interview = f.child<QLabel>("interview");
    // Taken after the start-up reply has filled the label, so a later difference can only come
    // from the dispatched bodies.
    const QString textBefore = interview->text();
    auto* choice = f.versionChoice();

    // Would add a version and ask for another one if any branch took it: one
    // entry with the keys of both lists, on purpose.
    const QJsonObject entry{{QStringLiteral("id"), 9},
                            {QStringLiteral("interview"), QStringLiteral("dropped")},
                            {QStringLiteral("version"), QStringLiteral("dropped")},
                            {QStringLiteral("price"), QStringLiteral("1.00")}};
    dispatch(window, ShopReplies::listReply({entry}), tag);
    // The body is still taken apart even though no branch wants it.
    log.clear();
    dispatch(window, "not json", tag);
    QCOMPARE(log.count(QStringLiteral("[ERROR] Invalid JSON document.")), 1);

    // A branch that took the reply would have sent a request; none is under way.
    QVERIFY(f.waitForNetworkIdle());
    QCOMPARE(interview->text(), textBefore);
    // One version and one request are what start-up left. Had the entry been taken as a version,
    // the combo box would hold 2; as an application, there would be a second versions request for
    // id 9.
    QCOMPARE(choice->count(), 1);
    QCOMPARE(f.server().apiRequests(QStringLiteral("/version/info/")).size(), 1);
    QVERIFY(!log.contains(QStringLiteral("goods_info count")));
}

void tst_Dispatcher::transportErrors_data()
{
    QTest::addColumn<QString>("tag");
    // True for the three tags whose failure must end the loading view; for the others the view has
    // to stay up.
    QTest::addColumn<bool>("takesLoadingViewAway");
    QTest::newRow("/version/info/") << QStringLiteral("/version/info/") << false;
    QTest::newRow("/app/info/") << QStringLiteral("/app/info/") << false;
    QTest::newRow("/order/mobile/") << QStringLiteral("/order/mobile/") << false;
    // The beacon's tag is a whole URL and not a path like the others.
    QTest::newRow("beacon") << QStringLiteral("http://127.0.0.1:9/hc") << false;
    // Differs from the /order/ali_url/ row in letter case alone and expects the opposite result,
    // so error tags are matched exactly too.
    QTest::newRow("/ORDER/ALI_URL/") << QStringLiteral("/ORDER/ALI_URL/") << false;
    QTest::newRow("/order/wxchat_url/") << QStringLiteral("/order/wxchat_url/") << true;
    QTest::newRow("/order/ali_url/") << QStringLiteral("/order/ali_url/") << true;
    QTest::newRow("/order/pay_status/") << QStringLiteral("/order/pay_status/") << true;
}

void tst_Dispatcher::transportErrors()
{
    QFETCH(QString, tag);
    QFETCH(bool, takesLoadingViewAway);
    WindowDriver f;
    f.serveCatalogue({WindowDriver::version(1, QStringLiteral("专业版"), QStringLiteral("199.00"))});
    MainWindow& window = f.openWindow(1);
    auto* buyButton = f.buyButton();

    // The loading view is raised directly, without placing an order, so no order reply is under
    // way that could take it down before the error does.
    QVERIFY(QMetaObject::invokeMethod(&window, "showLoadingView", Qt::DirectConnection));
    QVERIFY(f.loadingShown());
    QVERIFY(!buyButton->isEnabled());

    // No connection really fails here: the handler is given a made-up error text, and the tag
    // alone decides the outcome.
    QVERIFY(QMetaObject::invokeMethod(&window, "handleError", Qt::DirectConnection,
                                      Q_ARG(QString, QStringLiteral("Connection refused")), Q_ARG(QString, tag)));
    // The view and the buy button move together: the button is disabled while the view is shown
    // and enabled again once it goes.
    QCOMPARE(f.loadingShown(), !takesLoadingViewAway);
    QCOMPARE(buyButton->isEnabled(), takesLoadingViewAway);
    // Whatever the tag, an error must leave the buyer on the product page.
    QVERIFY(f.productPage()->isVisible());
    QVERIFY(!f.paymentPage()->isVisible());
}

void tst_Dispatcher::beaconReplyChangesNothing_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expectedError");

    // A payload every branch would act on if it were routed anywhere.
    const QJsonObject lure{{QStringLiteral("id"), 9},
                           {QStringLiteral("version"), QStringLiteral("lure")},
                           {QStringLiteral("status"), 2},
                           {QStringLiteral("order_no"), QStringLiteral("LURE-1")},
                           {QStringLiteral("interview"), QStringLiteral("lure")}};
    // The order number and status appear both in the list entry and directly in "data", so a
    // branch that walks the list and one that reads single fields would each find something to act
    // on.
    const QJsonObject data{{QStringLiteral("list"), QJsonArray{lure}},
                           {QStringLiteral("status"), 2},
                           {QStringLiteral("order_no"), QStringLiteral("LURE-1")},
                           {QStringLiteral("is_pay"), false},
                           {QStringLiteral("qrcode"), TestHelpers::pngDataUrl(QSize(50, 50))}};
    QTest::newRow("valid reply") << ShopReplies::envelope(data) << QString();
    // The other two are literal on purpose: no JSON, and a failing code.
    QTest::newRow("invalid reply") << QByteArray("OK") << QStringLiteral("[ERROR] Invalid JSON document.");
    QTest::newRow("failed envelope") << QByteArray(R"({"code": 1, "msg": "no such event"})")
                                     << QStringLiteral("[ERROR] 错误信息: \"no such event\"");
}

void tst_Dispatcher::beaconReplyChangesNothing()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expectedError);
    LogCapture log;
    WindowDriver f;
    f.serveCatalogue({WindowDriver::version(1, QStringLiteral("专业版"), QStringLiteral("199.00"))});
    // With orders and payment status served as well, requests that followed from a misrouted reply
    // would find a shop that answers them.
    f.serveOrders();
    f.servePayStatus();
    MainWindow& window = f.openWindow(1);
    QTRY_COMPARE_WITH_TIMEOUT(f.server().apiRequests(QStringLiteral("/version/info/")).size(), 1, 5000);
    const QString interviewBefore = f.child<QLabel>("interview")->text();
    // Taken once the start-up versions request has arrived. It covers all paths, so a stray
    // request to any endpoint shows up in the comparison at the end.
    const int requestsBefore = f.server().requests().size();
    log.clear();

    // The body goes straight to the handler under the shop's own beacon address. No beacon is
    // sent, so the request count has to stay as it was.
    dispatch(window, body, f.server().beaconUrl());
    // A branch that took the lure would hold an order, which the next poll tick
    // asks about; that request has reached the shop once none is under way.
    QVERIFY(f.waitForPollTicks(1, 3000));
    QVERIFY(f.waitForNetworkIdle());

    QCOMPARE(f.versionChoice()->count(), 1);
    QCOMPARE(f.child<QLabel>("interview")->text(), interviewBefore);
    QVERIFY(f.productPage()->isVisible());
    QVERIFY(!f.paymentPage()->isVisible());
    QVERIFY(!f.loadingShown());
    QVERIFY(!WindowDriver::lookupWindow());
    QCOMPARE(f.server().requests().size(), requestsBefore);
    QStringList errors;
    for (const QString& line : log.lines()) {
        if (line.startsWith(QLatin1String("[ERROR]")))
            errors << line;
    }
    // The log was cleared just before the dispatch, so these are the errors of this one body: none
    // for the valid reply, exactly one for the other two.
    QCOMPARE(errors, expectedError.isEmpty() ? QStringList() : QStringList{expectedError});
}

// Generates main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_Dispatcher)
#include "tst_dispatcher.moc"
