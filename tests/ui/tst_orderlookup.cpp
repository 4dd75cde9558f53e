/*
 * Drives the order lookup window through simulated mouse clicks, with a fake shop server giving
 * the replies, and checks the requests sent, the table rows and the URLs handed to the browser.
 * Each test builds its own WindowDriver, so no window or server state passes from one test to the
 * next. The replies are set first, then the main window is opened, then the search helper clicks
 * through to the lookup window. Replies arrive through the event loop, so the tests wait for rows,
 * requests or an idle network before they read the table.
 */
#include "support/UrlRecorder.h"
#include "support/WindowDriver.h"

#include "support/ShopReplies.h"
#include "support/TestHelpers.h"
#include "ui/MainWindow.h"
#include "ui/detailform.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using TestHelpers::LogCapture;

namespace {

// In column order. rowTexts reads the first six; the seventh, "操作", is left out there, and the
// buttons of a row are checked through WindowDriver::rowButton.
const QStringList Headers{QStringLiteral("订单号"), QStringLiteral("激活手机"), QStringLiteral("版本"),
                          QStringLiteral("时间"),   QStringLiteral("订单金额"), QStringLiteral("订单状态"),
                          QStringLiteral("操作")};

// An order of 13800138000 for "专业版".
QJsonObject entry(int status, const QString& orderNo, const QJsonValue& price, const QString& updatedAt,
                  const QString& link = QStringLiteral("https://dl.veskaro.test/pro/setup.exe"))
{
    // The price is a QJsonValue so that a case can send it as a string or as a JSON number;
    // replyFillsRows expects different amounts for the two.
    return ShopReplies::lookupEntry(orderNo, QStringLiteral("13800138000"), status, QStringLiteral("专业版"), price,
                                    link, updatedAt);
}

// A successful "/order/mobile/" reply, without "msg" as the shop may send it.
QByteArray withoutMsg(const QJsonArray& list)
{
    // An empty list gives {"code":20000,"data":{"list":[]}}: the compact document brings the
    // braces of "data", and the last "}" closes the envelope.
    return "{\"code\":20000,\"data\":"
        + QJsonDocument(QJsonObject{{QStringLiteral("list"), list}}).toJson(QJsonDocument::Compact) + "}";
}

QTableWidget* table(detailform* page)
{
    return WindowDriver::orderTable(page);
}

QStringList rowTexts(detailform* page, int row)
{
    QStringList texts;
    for (int column = 0; column < 6; ++column) {
        QTableWidgetItem* item = table(page)->item(row, column);
        texts << (item ? item->text() : QStringLiteral("<none>"));
    }
    return texts;
}

QStringList headerTexts(detailform* page)
{
    // Goes by the table's real column count, so a missing or extra column makes the list differ in
    // length from Headers.
    QStringList texts;
    for (int column = 0; column < table(page)->columnCount(); ++column) {
        QTableWidgetItem* item = table(page)->horizontalHeaderItem(column);
        texts << (item ? item->text() : QString());
    }
    return texts;
}

} // namespace

// Qt Test runs the private slots as tests and feeds each one from the slot of the same name ending
// in _data, if there is one. The search helper sits outside the slots section, so it is not run as
// a test.
class tst_OrderLookup : public QObject
{
    Q_OBJECT

private slots:
    void myOrdersOpensLookupWindow();
    void emptySearchSendsNothing();
    void searchSendsTextAsTyped_data();
    void searchSendsTextAsTyped();
    void replyFillsRows();
    void laterReplyReplacesRows_data();
    void laterReplyReplacesRows();
    void returnHidesAndMyOrdersShowsAgain();
    void supportButtonOpensChat();
    void downloadOpensOnlyWebLinks_data();
    void downloadOpensOnlyWebLinks();

private:
    // Opens the lookup window through "我的订单" and searches for number.
    static detailform* search(WindowDriver& f, const QString& number);
};

detailform* tst_OrderLookup::search(WindowDriver& f, const QString& number)
{
    QTest::mouseClick(f.myOrdersButton(), Qt::LeftButton);
    detailform* page = WindowDriver::lookupWindow();
    // Handed back as null for the caller to check: QVERIFY expands to a plain return and cannot be
    // used in a function that returns a value. The search itself is only started here, its reply
    // is not waited for.
    if (!page)
        return nullptr;
    WindowDriver::search(page, number);
    return page;
}

void tst_OrderLookup::myOrdersOpensLookupWindow()
{
    WindowDriver f;
    f.serveCatalogue({});
    f.openWindow();
    // Without this check, a lookup window that existed from the start would also satisfy the
    // checks after the click.
    QVERIFY(!WindowDriver::lookupWindow());

    QTest::mouseClick(f.myOrdersButton(), Qt::LeftButton);
    detailform* page = WindowDriver::lookupWindow();
    QVERIFY(page);
    QVERIFY(page->isVisible());
    // A window of its own, not a page inside the main window, which has to stay visible beside it.
    QVERIFY(page->isWindow());
    QCOMPARE(page->windowTitle(), QStringLiteral("订单详情"));
    QCOMPARE(table(page)->columnCount(), 7);
    QCOMPARE(headerTexts(page), Headers);
    QCOMPARE(table(page)->rowCount(), 0);
    QVERIFY(f.window().isVisible());
}

void tst_OrderLookup::emptySearchSendsNothing()
{
    WindowDriver f;
    f.serveCatalogue({});
    f.openWindow();
    detailform* page = search(f, QString());
    QVERIFY(page);
    // A search request would be under way from the click on.
    QVERIFY(f.waitForNetworkIdle());
    // A count of 0 already holds right after the click, so a retrying compare would pass at once
    // and prove nothing. That is why the idle network is awaited first.
    QCOMPARE(f.server().apiRequests(QStringLiteral("/order/mobile/")).size(), 0);
}

void tst_OrderLookup::searchSendsTextAsTyped_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("mobile number") << QStringLiteral("13800138000");
    // Two digits are sent as well: the lookup does not apply the length check that the purchase
    // makes on its mobile number.
    QTest::newRow("short") << QStringLiteral("12");
    QTest::newRow("blanks and letters kept") << QStringLiteral(" 138 abc ");
}

void tst_OrderLookup::searchSendsTextAsTyped()
{
    QFETCH(QString, text);
    WindowDriver f;
    f.serveCatalogue({});
    f.server().setApiReply(QStringLiteral("/order/mobile/"), ShopReplies::listReply({}));
    f.openWindow();
    QVERIFY(search(f, text));

    QTRY_COMPARE_WITH_TIMEOUT(f.server().apiRequests(QStringLiteral("/order/mobile/")).size(), 1, 3000);
    // Taking the first request is valid only because the compare above leaves the test unless
    // exactly one has arrived.
    const FakeShopServer::Request request = f.server().apiRequests(QStringLiteral("/order/mobile/")).first();
    QCOMPARE(request.method, QStringLiteral("POST"));
    QCOMPARE(request.contentType, QStringLiteral("application/json"));
    // Compared byte for byte with indented JSON and its closing newline. The text goes in
    // unescaped, so a new data row with a quote or a backslash would need escaping here.
    QCOMPARE(request.body, "{\n    \"mobile\": \"" + text.toUtf8() + "\"\n}\n");
    QVERIFY(!f.loadingShown());
}

void tst_OrderLookup::replyFillsRows()
{
    UrlRecorder browser;
    WindowDriver f;
    f.serveCatalogue({});
    const QString paidLink = QStringLiteral("https://dl.veskaro.test/a1.exe");
    // Four orders go out and three rows are expected: A-3, with status 1, gets none. The entries
    // also vary the form of the price and the letter between date and time.
    f.server().setApiReply(
        QStringLiteral("/order/mobile/"),
        ShopReplies::listReply(
            {entry(2, QStringLiteral("A-1"), QStringLiteral("199"), QStringLiteral("2024-05-01T08:00:00"), paidLink),
             entry(0, QStringLiteral("A-2"), 199, QStringLiteral("2024-05-02t09:00:00")),
             entry(1, QStringLiteral("A-3"), QStringLiteral("50.00"), QStringLiteral("2024-05-03T10:00:00")),
             entry(5, QStringLiteral("A-4"), QStringLiteral("19.9"), QStringLiteral("2024-05-04T11:00:00"))}));
    f.openWindow();
    detailform* page = search(f, QStringLiteral("13800138000"));
    QVERIFY(page);
    QTRY_COMPARE_WITH_TIMEOUT(table(page)->rowCount(), 3, 3000);

    const QString mobile = QStringLiteral("13800138000");
    const QString version = QStringLiteral("专业版");
    QCOMPARE(rowTexts(page, 0),
             (QStringList{QStringLiteral("A-1"), mobile, version, QStringLiteral("2024-05-01 08:00:00"),
                          QStringLiteral("199.00"), QStringLiteral("支付完成")}));
    // The price of A-2 was sent as the number 199, not as a string, and is expected as 0.00. The
    // lower-case "t" in its time turns into a blank just like "T".
    QCOMPARE(rowTexts(page, 1),
             (QStringList{QStringLiteral("A-2"), mobile, version, QStringLiteral("2024-05-02 09:00:00"),
                          QStringLiteral("0.00"), QStringLiteral("未支付")}));
    // "19.9" is filled up to two decimals, and status 5 reads the same as status 0.
    QCOMPARE(rowTexts(page, 2),
             (QStringList{QStringLiteral("A-4"), mobile, version, QStringLiteral("2024-05-04 11:00:00"),
                          QStringLiteral("19.90"), QStringLiteral("未支付")}));
    QCOMPARE(headerTexts(page), Headers);

    // By table row, not by entry: only A-1, with status 2, can be downloaded. The other buttons
    // stay visible but disabled.
    const QList<bool> downloadEnabled{true, false, false};
    for (int row = 0; row < 3; ++row) {
        QPushButton* download = WindowDriver::rowButton(page, row, QStringLiteral("下载"));
        QPushButton* support = WindowDriver::rowButton(page, row, QStringLiteral("联系客服"));
        QVERIFY(download && support);
        QCOMPARE(download->isEnabled(), downloadEnabled.at(row));
        QVERIFY(download->isVisible());
        QVERIFY(support->isEnabled());
        QTest::mouseClick(download, Qt::LeftButton); // a disabled one does nothing
        QTest::mouseClick(support, Qt::LeftButton);
    }
    const QUrl chat(WindowDriver::supportChatUrl());
    // Row 0 opens its download and then the chat, rows 1 and 2 only the chat, which makes four
    // URLs in click order.
    QCOMPARE(browser.opened(), (QList<QUrl>{QUrl(paidLink), chat, chat, chat}));
}

void tst_OrderLookup::laterReplyReplacesRows_data()
{
    QTest::addColumn<QByteArray>("secondBody");
    QTest::addColumn<int>("secondStatus");
    QTest::addColumn<QStringList>("expectedOrders");

    // B-1 alone is expected, so the rows of the second reply replace A-1 and A-2 and are not added
    // to them.
    QTest::newRow("other orders") << withoutMsg({entry(2, QStringLiteral("B-1"), QStringLiteral("9.00"), QString())})
                                  << 200 << QStringList{QStringLiteral("B-1")};
    QTest::newRow("empty list") << withoutMsg({}) << 200 << QStringList{};
    // Literal on purpose: a failing code, with no data at all.
    QTest::newRow("failed envelope") << QByteArray(R"({"code":40400,"msg":"no orders"})") << 200 << QStringList{};
    QTest::newRow("invalid json") << QByteArray("oops") << 200 << QStringList{};
    // A transport failure reaches no handling: the table keeps its rows.
    QTest::newRow("transport error") << QByteArray("down") << 502
                                     << QStringList{QStringLiteral("A-1"), QStringLiteral("A-2")};
}

void tst_OrderLookup::laterReplyReplacesRows()
{
    QFETCH(QByteArray, secondBody);
    QFETCH(int, secondStatus);
    QFETCH(QStringList, expectedOrders);

    WindowDriver f;
    f.serveCatalogue({});
    const QByteArray first = withoutMsg({entry(2, QStringLiteral("A-1"), QStringLiteral("1.00"), QString()),
                                         entry(0, QStringLiteral("A-2"), QStringLiteral("2.00"), QString())});
    // The handler is registered with the full path, "/api/soft" included, while setApiReply and
    // apiRequests take the endpoint without it. It picks the reply by the number searched for, and
    // it captures by value, so it holds its own copies of both bodies.
    f.server().setHandler(QStringLiteral("/api/soft/order/mobile/"), [=](const FakeShopServer::Request& request) {
        FakeShopServer::Reply reply;
        const bool firstSearch = request.body.contains("111");
        reply.body = firstSearch ? first : secondBody;
        reply.status = firstSearch ? 200 : secondStatus;
        return reply;
    });
    f.openWindow();
    detailform* page = search(f, QStringLiteral("111"));
    QVERIFY(page);
    QTRY_COMPARE_WITH_TIMEOUT(table(page)->rowCount(), 2, 3000);

    search(f, QStringLiteral("222"));
    // The request is awaited before the idle network, which could otherwise be found idle before
    // the second search is sent. Waiting for a row count would not do, as the "transport error"
    // row leaves it at 2.
    QTRY_COMPARE_WITH_TIMEOUT(f.server().apiRequests(QStringLiteral("/order/mobile/")).size(), 2, 3000);
    // The second reply has been handled once no request is under way.
    QVERIFY(f.waitForNetworkIdle());
    QStringList orders;
    for (int row = 0; row < table(page)->rowCount(); ++row)
        orders << rowTexts(page, row).value(0);
    QCOMPARE(orders, expectedOrders);
    // QTableWidget::clear() would remove the header items along with the cells, so the headers are
    // compared again after the table was refilled or emptied.
    QCOMPARE(headerTexts(page), Headers);
}

void tst_OrderLookup::returnHidesAndMyOrdersShowsAgain()
{
    WindowDriver f;
    f.serveCatalogue({});
    f.server().setApiReply(
        QStringLiteral("/order/mobile/"),
        ShopReplies::listReply({entry(2, QStringLiteral("A-1"), QStringLiteral("1.00"), QString())}));
    f.openWindow();
    detailform* page = search(f, QStringLiteral("13800138000"));
    QVERIFY(page);
    QTRY_COMPARE_WITH_TIMEOUT(table(page)->rowCount(), 1, 3000);

    // Looked up below the lookup window, because the main window has a "btn_return" too.
    QTest::mouseClick(WindowDriver::childOf<QPushButton>(page, "btn_return"), Qt::LeftButton);
    QVERIFY(!page->isVisible());
    QVERIFY(f.window().isVisible());

    QTest::mouseClick(f.myOrdersButton(), Qt::LeftButton);
    // The same pointer as before: the window was hidden, not destroyed, and so keeps its search
    // text and its row. The request count of 1 at the end shows that opening it again does not
    // search again.
    QCOMPARE(WindowDriver::lookupWindow(), page);
    QVERIFY(page->isVisible());
    QCOMPARE(WindowDriver::searchField(page)->text(), QStringLiteral("13800138000"));
    QCOMPARE(table(page)->rowCount(), 1);
    QCOMPARE(rowTexts(page, 0).value(0), QStringLiteral("A-1"));
    QCOMPARE(f.server().apiRequests(QStringLiteral("/order/mobile/")).size(), 1);
}

void tst_OrderLookup::supportButtonOpensChat()
{
    UrlRecorder browser;
    WindowDriver f;
    f.serveCatalogue({});
    f.openWindow();
    QTest::mouseClick(f.child<QPushButton>("btn_connect"), Qt::LeftButton);
    QCOMPARE(browser.opened(), QList<QUrl>{QUrl(WindowDriver::supportChatUrl())});
    // The main window's support button goes straight to the chat without bringing up the lookup
    // window.
    QVERIFY(!WindowDriver::lookupWindow());
}

void tst_OrderLookup::downloadOpensOnlyWebLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opens");
    QTest::newRow("https") << QStringLiteral("https://dl.veskaro.test/pro/setup.exe") << true;
    QTest::newRow("http") << QStringLiteral("http://dl.veskaro.test/pro/setup.exe") << true;
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
    // With a host, so that only the scheme can refuse them.
    QTest::newRow("ftp") << QStringLiteral("ftp://dl.veskaro.test/pro/setup.exe") << false;
    QTest::newRow("file on a host") << QStringLiteral("file://dl.veskaro.test/share/setup.exe") << false;
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
    QTest::newRow("local path") << QStringLiteral("/etc/passwd") << false;
    // QUrl reads the drive letter as a scheme, "c", so this path is refused as a foreign scheme,
    // while "/etc/passwd" has no scheme at all.
    QTest::newRow("windows path") << QStringLiteral("C:/Windows/System32/calc.exe") << false;
    QTest::newRow("empty") << QString() << false;
}

void tst_OrderLookup::downloadOpensOnlyWebLinks()
{
    QFETCH(QString, link);
    QFETCH(bool, opens);
    LogCapture log;
    UrlRecorder browser;
    WindowDriver f;
    f.serveCatalogue({});
    f.server().setApiReply(
        QStringLiteral("/order/mobile/"),
        ShopReplies::listReply({entry(2, QStringLiteral("A-1"), QStringLiteral("1.00"), QString(), link)}));
    f.openWindow();
    detailform* page = search(f, QStringLiteral("13800138000"));
    QVERIFY(page);
    QTRY_COMPARE_WITH_TIMEOUT(table(page)->rowCount(), 1, 3000);

    QPushButton* download = WindowDriver::rowButton(page, 0, QStringLiteral("下载"));
    // The button is enabled for the refused links too, as the order has status 2. The refusal
    // therefore has to come from the click.
    QVERIFY(download && download->isEnabled());
    // Leaves only the lines of the click to be counted, so exactly one warning can be asked for
    // below.
    log.clear();
    QTest::mouseClick(download, Qt::LeftButton);
    if (opens) {
        QCOMPARE(browser.opened(), QList<QUrl>{QUrl(link)});
        QCOMPARE(log.count(QStringLiteral("[WARNING] refused to open link:")), 0);
    } else {
        QCOMPARE(browser.opened(), QList<QUrl>{});
        QCOMPARE(log.count(QStringLiteral("[WARNING] refused to open link:")), 1);
    }
}

QTEST_MAIN(tst_OrderLookup)
#include "tst_orderlookup.moc"
