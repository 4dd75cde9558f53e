// The purchase as a buyer goes through it. The window's poll timer is found and
// set to tick every TickMs (after checking its 2000 ms default), and what follows
// the poll waits for its ticks: no case waits a fixed time. The poll against
// every failing or late reply is the fault table's (tst_faultinjection).
#include "support/UrlRecorder.h"
#include "support/WindowDriver.h"

#include "net/HttpClient.h"
#include "support/PollTicks.h"
#include "support/ShopReplies.h"
#include "support/TestHelpers.h"
#include "ui/MainWindow.h"
#include "ui/OrderForm.h"
#include "ui/detailform.h"

#include <QComboBox>
#include <QGroupBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <memory>

using TestHelpers::LogCapture;

namespace {

// A tenth of the default, so waiting for three ticks takes about 0.6 s and not 6 s.
constexpr int TickMs = 200;

const QString Mobile = QStringLiteral("13800138000");
const QString DownloadLink = QStringLiteral("https://dl.veskaro.test/pro/setup.exe");

QByteArray orderNoBody(const QString& orderNo)
{
    // The exact body of both the "/order/ali_url/" and the "/order/pay_status/" requests, which
    // carry nothing but the order number.
    return "{\n    \"order_no\": \"" + orderNo.toUtf8() + "\"\n}\n";
}

QStringList rowTexts(detailform* page, int row)
{
    QTableWidget* table = WindowDriver::orderTable(page);
    QStringList texts;
    // The seventh column is left out, as it holds the buttons of the row and no text to compare.
    for (int column = 0; column < 6; ++column) {
        QTableWidgetItem* item = table->item(row, column);
        texts << (item ? item->text() : QStringLiteral("<none>"));
    }
    return texts;
}

int tableRows(detailform* page)
{
    return WindowDriver::orderTable(page)->rowCount();
}

// Requests to endpoint the window has posted and not seen answered yet. A post
// makes its reply object at once, so right after a click this tells, without
// any waiting, whether the click sent something.
int inFlight(WindowDriver& f, const QString& endpoint)
{
    return WindowDriver::requestsUnderWayIn(f.httpClient(), endpoint);
}

// Nothing posted to endpoint: none on its way, none at the shop.
bool nothingSent(WindowDriver& f, const QString& endpoint)
{
    // Looking at the server alone would pass right after a click, when a post has been made but
    // has not arrived there yet.
    return inFlight(f, endpoint) == 0 && f.server().apiRequests(endpoint).isEmpty();
}

// The window's poll timer, checked at its default and then made to tick every TickMs.
std::unique_ptr<PollTicks> quickenPolls(WindowDriver& f)
{
    std::unique_ptr<PollTicks> ticks(new PollTicks(&f.window(), [] { return 0; }));
    QTimer* timer = ticks->timer();
    // This has to run before setInterval, which overwrites the default it checks. It also asks for
    // a running timer, and the callers get here before they buy, so the timer ticks even with no
    // order placed.
    if (!timer || timer->interval() != 2000 || !timer->isActive() || timer->isSingleShot()) {
        // qFail records the failure but does not leave the function. The null return makes the
        // caller's QVERIFY(ticks) end the test.
        QTest::qFail("the poll timer is not a running 2000 ms repeating timer", __FILE__, __LINE__);
        return nullptr;
    }
    // On a running timer Qt restarts it with the new interval, so the first short tick comes
    // TickMs from here.
    timer->setInterval(TickMs);
    return ticks;
}

// Waits for n more ticks of the poll timer.
bool waitTicks(const PollTicks& ticks, int n)
{
    // Counted from the present value: at 4 ticks, n = 2 waits for the sixth. qWaitFor keeps the
    // event loop running, without which the timer could not fire, and gives false after 20 s.
    const int until = ticks.count() + n;
    return QTest::qWaitFor([&] { return ticks.count() >= until; }, 20000);
}

} // namespace

// The polling tests keep one order of calls: set up the shop, open the window, quicken the polls,
// then buy. The tests rely on the first order of a fresh shop being numbered VK-1.
class tst_PurchaseFlow : public QObject
{
    Q_OBJECT

private slots:
    void badMobileNumberWarns_data();
    void badMobileNumberWarns();
    void orderRequestCarriesChoice();
    void noVersionsNoOrder();
    void paymentPageShowsOrder_data();
    void paymentPageShowsOrder();
    void purchaseEndToEnd();
    void alreadyPaidOrderAsksStatusAtOnce();
    void returnKeepsPolling();
    void wxchatReplyOnPaymentPageIsOnlyACode_data();
    void wxchatReplyOnPaymentPageIsOnlyACode();
    void transportErrorsEndLoading_data();
    void transportErrorsEndLoading();
    void downloadLinkOfPaidOrder_data();
    void downloadLinkOfPaidOrder();

private:
    static void setUpShop(WindowDriver& f, const QString& price = QStringLiteral("199.00"),
                          const QString& link = DownloadLink);
};

void tst_PurchaseFlow::setUpShop(WindowDriver& f, const QString& price, const QString& link)
{
    // A single version, so a test can buy without choosing one. Price and link enter through the
    // catalogue here, which lets a data row vary them.
    f.serveCatalogue({WindowDriver::version(5, QStringLiteral("专业版"), price, QStringLiteral("20.00"), link)});
    f.serveOrders();
    f.servePayStatus();
}

void tst_PurchaseFlow::badMobileNumberWarns_data()
{
    QTest::addColumn<QString>("number");
    // Whether the number goes in through f.buy() or is set on the field directly, past the
    // validator.
    QTest::addColumn<bool>("typed");
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("three digits") << QStringLiteral("123") << true;
    // The validator stops a twelfth digit at the keyboard; a pasted text is still checked.
    QTest::newRow("twelve digits") << QStringLiteral("123456789012") << false;
}

void tst_PurchaseFlow::badMobileNumberWarns()
{
    QFETCH(QString, number);
    QFETCH(bool, typed);
    WindowDriver f;
    setUpShop(f);
    f.openWindow(1);

    QString title;
    QString text;
    int buttons = 0;
    bool answered = false;
    // Has to be armed before the click: a modal box runs its own event loop, so the click does not
    // return until the box is closed.
    TestHelpers::answerNextModal(
        [&](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            // Inside the lambda a failing QVERIFY leaves only the lambda, not the test. The values
            // are therefore copied out and compared after the click.
            QVERIFY(box);
            title = box->windowTitle();
            text = box->text();
            buttons = box->buttons().size();
            box->button(QMessageBox::Ok)->click();
        },
        &answered);
    if (typed) {
        f.buy(number);
    } else {
        f.mobileField()->setText(number);
        QTest::mouseClick(f.buyButton(), Qt::LeftButton);
    }

    QVERIFY(answered);
    QCOMPARE(title, QStringLiteral("号码不正确"));
    QCOMPARE(text, QStringLiteral("号码不正确"));
    QCOMPARE(buttons, 1);
    QVERIFY(nothingSent(f, QStringLiteral("/order/wxchat_url/")));
    QVERIFY(!f.loadingShown());
    QVERIFY(f.buyButton()->isEnabled());
}

void tst_PurchaseFlow::orderRequestCarriesChoice()
{
    WindowDriver f;
    // The two versions differ in id and price, so a request that ignored the choice would show 11
    // and 99 in place of 12 and 199.
    f.serveCatalogue({WindowDriver::version(11, QStringLiteral("基础版"), QStringLiteral("99.00")),
                      WindowDriver::version(12, QStringLiteral("专业版"), QStringLiteral("199.00"))});
    f.serveOrders(false, 1500);
    f.openWindow(2);
    f.versionChoice()->setCurrentIndex(1);

    // Four digits are enough for the order to be sent, while badMobileNumberWarns expects a
    // warning for three.
    f.buy(QStringLiteral("1234"));
    QVERIFY(f.loadingShown());
    QVERIFY(!f.buyButton()->isEnabled());

    QTRY_COMPARE_WITH_TIMEOUT(f.server().apiRequests(QStringLiteral("/order/wxchat_url/")).size(), 1, 3000);
    const FakeShopServer::Request request = f.server().apiRequests(QStringLiteral("/order/wxchat_url/")).first();
    QCOMPARE(request.method, QStringLiteral("POST"));
    QCOMPARE(request.contentType, QStringLiteral("application/json"));
    // QJsonObject keeps its keys sorted, which fixes their order in the bytes. The catalogue price
    // "199.00" goes out as the number 199, the mobile number as a string.
    QCOMPARE(request.body,
             QByteArray("{\n    \"mobile\": \"1234\",\n    \"price\": 199,\n    \"version_id\": 12\n}\n"));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    QVERIFY(body.value(QStringLiteral("mobile")).isString());
    QVERIFY(body.value(QStringLiteral("price")).isDouble());
}

void tst_PurchaseFlow::noVersionsNoOrder()
{
    LogCapture log;
    WindowDriver f;
    f.serveCatalogue({});
    f.serveOrders();
    f.openWindow();
    // The empty version list has been handled.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("[INFO] goods_info count: 0")), 10000);

    // A box would be modal and so shown, and answered, before the click returns.
    bool boxShown = false;
    TestHelpers::answerNextModal([](QWidget* dialog) { dialog->close(); }, &boxShown, 100);
    f.buy(Mobile);
    // The number is a good one, so it is the missing version that makes the click do nothing: no
    // warning, no request, no loading state.
    QVERIFY(!boxShown);
    QVERIFY(nothingSent(f, QStringLiteral("/order/wxchat_url/")));
    QVERIFY(!f.loadingShown());
    QVERIFY(f.buyButton()->isEnabled());
}

void tst_PurchaseFlow::paymentPageShowsOrder_data()
{
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("amountLine");
    // Trailing zeros are dropped from the amount, "199.00" becoming ¥199, while 199.5 and 0.01
    // keep the decimals they need.
    QTest::newRow("199.00") << QStringLiteral("199.00") << QStringLiteral("¥199元 / 永久激活");
    QTest::newRow("199.5") << QStringLiteral("199.5") << QStringLiteral("¥199.5元 / 永久激活");
    QTest::newRow("0.01") << QStringLiteral("0.01") << QStringLiteral("¥0.01元 / 永久激活");
}

void tst_PurchaseFlow::paymentPageShowsOrder()
{
    QFETCH(QString, price);
    QFETCH(QString, amountLine);
    WindowDriver f;
    setUpShop(f, price);
    f.openWindow(1);

    QVERIFY(f.buyUntilPaymentPage(Mobile));
    const QList<FakeShopServer::Request> ali = f.server().apiRequests(QStringLiteral("/order/ali_url/"));
    QCOMPARE(ali.size(), 1);
    // The Alipay code is asked for under the number that the order reply brought, so this request
    // can only follow that reply.
    QCOMPARE(ali.first().body, orderNoBody(QStringLiteral("VK-1")));

    QVERIFY(!f.productPage()->isVisible());
    QVERIFY(f.paymentPage()->isVisible());
    QVERIFY(!f.loadingShown());
    QVERIFY(f.buyButton()->isEnabled());
    QCOMPARE(f.child<QLabel>("lbl_version")->text(), QStringLiteral("专业版"));
    QCOMPARE(f.child<QLabel>("lbl_Instructions")->text(), QStringLiteral("专业版 软件下载 "));
    QCOMPARE(f.child<QLabel>("lbl_price")->text(), amountLine);

    auto* qr = f.qrCodeLabel();
    // ReturnByValue picks the overload of pixmap() that returns a copy, which is null when no
    // picture is set. The code is 140 pixels wide and high, which leaves 6 pixels of the label
    // over in each direction.
    const QPixmap shown = qr->pixmap(Qt::ReturnByValue);
    QVERIFY(!shown.isNull());
    QCOMPARE(shown.size(), QSize(140, 140));
    QCOMPARE(qr->size(), QSize(146, 146));
    QVERIFY(f.child<QPushButton>("btn_alipay")->isVisible());
    QVERIFY(!f.child<QPushButton>("btn_wxpay")->isVisible());
    // Among equal rules in a style sheet the last one wins, so the end of the sheet tells which
    // payment button is marked as chosen.
    QVERIFY(f.child<QPushButton>("btn_alipay")
                ->styleSheet()
                .endsWith(QLatin1String("QPushButton{border: 1px solid #0D63F7;}")));
}

void tst_PurchaseFlow::purchaseEndToEnd()
{
    LogCapture log;
    UrlRecorder browser;
    WindowDriver f;
    setUpShop(f);
    f.openWindow(1);

    const auto ticks = quickenPolls(f);
    QVERIFY(ticks);
    QVERIFY(f.buyUntilPaymentPage(Mobile));
    QCOMPARE(f.child<QLabel>("lbl_price")->text(), QStringLiteral("¥199元 / 永久激活"));

    // One poll per tick with the order number (tst_faultinjection checks the
    // 2000 ms of the ticks themselves).
    const int ticksBefore = ticks->count();
    // Both counts are read with no event loop run in between, so no tick can fall between them.
    const int pollsBefore = f.pollCount(QStringLiteral("VK-1"));
    QVERIFY(waitTicks(*ticks, 2));
    // Read again and not taken to be 2, since more ticks than asked for may have passed. The polls
    // then get up to 5 s to reach the same number.
    const int ticked = ticks->count() - ticksBefore;
    QTRY_COMPARE_WITH_TIMEOUT(f.pollCount(QStringLiteral("VK-1")) - pollsBefore, ticked, 5000);
    for (const FakeShopServer::Request& request : f.server().apiRequests(QStringLiteral("/order/pay_status/")))
        QCOMPARE(request.body, orderNoBody(QStringLiteral("VK-1")));
    QVERIFY(f.paymentPageShown());

    // Changes only what the shop answers from now on. The window has to learn of the payment from
    // a later poll, after which it sends the "/hc" beacon and shows the lookup window.
    f.markPaid(QStringLiteral("VK-1"));
    QTRY_COMPARE_WITH_TIMEOUT(f.server().requestsTo(QStringLiteral("/hc")).size(), 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(WindowDriver::lookupWindow() && WindowDriver::lookupWindow()->isVisible(), 2000);
    const FakeShopServer::Request beacon = f.server().requestsTo(QStringLiteral("/hc")).first();
    QCOMPARE(beacon.method, QStringLiteral("POST"));
    QCOMPARE(beacon.contentType, QStringLiteral("application/json"));
    QCOMPARE(beacon.body, QByteArray("{\n    \"eid\": \"10\"\n}\n"));
    QVERIFY(log.lines().contains(QStringLiteral("[SUCCESS]支付成功,订单号为: \"VK-1\"")));

    detailform* page = WindowDriver::lookupWindow();
    // Read without a retry: the row has to be there once the lookup window is visible. Its status
    // reads "已支付", not the "支付完成" that a searched order with status 2 gets.
    QCOMPARE(tableRows(page), 1);
    QCOMPARE(rowTexts(page, 0),
             (QStringList{QStringLiteral("VK-1"), Mobile, QStringLiteral("专业版"),
                          QStringLiteral("2024-05-01 10:20:30"), QStringLiteral("199.00"), QStringLiteral("已支付")}));
    QPushButton* download = WindowDriver::rowButton(page, 0, QStringLiteral("下载"));
    QVERIFY(download);
    QVERIFY(download->isEnabled());
    download->click();
    QCOMPARE(browser.opened(), QList<QUrl>{QUrl(DownloadLink)});

    QVERIFY(f.productPage()->isVisible());
    QVERIFY(!f.paymentPage()->isVisible());
    QVERIFY(!f.loadingShown());

    // The order is forgotten: across the next ticks nothing more is polled, the beacon went once.
    const int pollsAtCompletion = f.polls().size();
    QVERIFY(waitTicks(*ticks, 3));
    // A poll sent by the last tick might not have reached the server yet and would be missing from
    // the count below, so the requests under way are checked as well.
    QCOMPARE(inFlight(f, QStringLiteral("/order/pay_status/")), 0);
    QCOMPARE(f.polls().size(), pollsAtCompletion);
    QCOMPARE(f.server().requestsTo(QStringLiteral("/hc")).size(), 1);
    QCOMPARE(f.server().apiRequests(QStringLiteral("/order/wxchat_url/")).size(), 1);
}

void tst_PurchaseFlow::alreadyPaidOrderAsksStatusAtOnce()
{
    LogCapture log;
    WindowDriver f;
    f.serveCatalogue({WindowDriver::version(5, QStringLiteral("专业版"), QStringLiteral("199.00"))});
    f.serveOrders(true);
    f.servePayStatus(); // never reports the order paid
    f.openWindow(1);
    const auto ticks = quickenPolls(f);
    QVERIFY(ticks);

    // Counted the moment the order reply has been handled, before any tick can run.
    int statusLinesAtReply = -1;
    // Qt calls slots in the order they were connected, so this one runs after those that were
    // connected to the signal while the window was being opened.
    QObject::connect(
        f.httpClient(), &HttpClient::responseReceived, &f.window(), [&](const QByteArray&, const QString& tag) {
            if (tag == QLatin1String("/order/wxchat_url/"))
                statusLinesAtReply = log.count(QStringLiteral("[INFO]获取订单号: \"VK-1\" 接口： /order/pay_status/"));
        });
    f.buy(Mobile);
    QTRY_VERIFY_WITH_TIMEOUT(statusLinesAtReply >= 0, 3000);
    // Exactly one line: the status was asked for while the order reply was handled, not by a later
    // tick of the timer.
    QCOMPARE(statusLinesAtReply, 1);
    QTRY_VERIFY_WITH_TIMEOUT(f.pollCount(QStringLiteral("VK-1")) >= 1, 5000);
    QVERIFY(log.lines().contains(QStringLiteral("[WX FIRST] order_no = \"VK-1\"  is_pay = true")));

    // Polled on every tick, and all the while still loading, no code asked.
    const int polled = f.pollCount(QStringLiteral("VK-1"));
    QVERIFY(waitTicks(*ticks, 2));
    // At least two more, not exactly two, because further ticks may pass during the wait. From 1
    // poll, 3 are enough.
    QTRY_VERIFY_WITH_TIMEOUT(f.pollCount(QStringLiteral("VK-1")) >= polled + 2, 5000);
    QVERIFY(nothingSent(f, QStringLiteral("/order/ali_url/")));
    QVERIFY(!f.paymentPage()->isVisible());
    QVERIFY(f.productPage()->isVisible());
    QVERIFY(!f.window().findChild<OrderForm*>());
    // A paid flag in the order reply does not finish the purchase. As long as the status polls do
    // not confirm it, the window stays on the product page, loading and with buying disabled.
    QVERIFY(f.loadingShown());
    QVERIFY(!f.buyButton()->isEnabled());
}

void tst_PurchaseFlow::returnKeepsPolling()
{
    WindowDriver f;
    setUpShop(f);
    f.openWindow(1);
    const auto ticks = quickenPolls(f);
    QVERIFY(ticks);
    QVERIFY(f.buyUntilPaymentPage(Mobile));

    QTest::mouseClick(f.child<QPushButton>("btn_return"), Qt::LeftButton);
    QVERIFY(f.productPage()->isVisible());
    QVERIFY(!f.paymentPage()->isVisible());

    // Going back leaves the page but not the order, so the number of polls for VK-1 must still
    // grow.
    const int before = f.pollCount(QStringLiteral("VK-1"));
    QTRY_VERIFY_WITH_TIMEOUT(f.pollCount(QStringLiteral("VK-1")) > before, 5000);

    f.markPaid(QStringLiteral("VK-1"));
    QTRY_COMPARE_WITH_TIMEOUT(f.server().requestsTo(QStringLiteral("/hc")).size(), 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(WindowDriver::lookupWindow() && WindowDriver::lookupWindow()->isVisible(), 2000);
    QCOMPARE(rowTexts(WindowDriver::lookupWindow(), 0).value(0), QStringLiteral("VK-1"));
    QCOMPARE(rowTexts(WindowDriver::lookupWindow(), 0).value(5), QStringLiteral("已支付"));
    // The purchase was completed by the order from before the return, without a second one being
    // placed.
    QCOMPARE(f.server().apiRequests(QStringLiteral("/order/wxchat_url/")).size(), 1);
}

void tst_PurchaseFlow::wxchatReplyOnPaymentPageIsOnlyACode_data()
{
    QTest::addColumn<bool>("windowHidden");
    QTest::newRow("window shown") << false;
    // The page counts as on screen by its place in the window, not by the window's own state.
    QTest::newRow("window hidden") << true;
}

void tst_PurchaseFlow::wxchatReplyOnPaymentPageIsOnlyACode()
{
    QFETCH(bool, windowHidden);
    WindowDriver f;
    setUpShop(f);
    MainWindow& window = f.openWindow(1);
    const auto ticks = quickenPolls(f);
    QVERIFY(ticks);
    QVERIFY(f.buyUntilPaymentPage(Mobile));
    // Kept from before the second reply, to show that this reply leaves the price line alone.
    const QString priceLine = f.child<QLabel>("lbl_price")->text();
    if (windowHidden)
        window.hide();

    // Another order number and a code twice as wide as high: 280 x 140 has to be scaled to 140 x
    // 70, keeping its proportions, and VK-99 must not be taken over.
    const QByteArray body = ShopReplies::envelope(
        ShopReplies::order(QStringLiteral("VK-99"), false, TestHelpers::pngDataUrl(QSize(280, 140))));
    // Handed to the window directly, without a request. The direct connection runs the handler
    // before invokeMethod returns, so the checks below need no wait; the call gives false if no
    // such method can be invoked with these arguments.
    QVERIFY(QMetaObject::invokeMethod(&window, "handleHttpResponse", Qt::DirectConnection, Q_ARG(QByteArray, body),
                                      Q_ARG(QString, QStringLiteral("/order/wxchat_url/"))));

    QCOMPARE(f.qrCodeLabel()->pixmap(Qt::ReturnByValue).size(), QSize(140, 70));
    QVERIFY(f.child<QPushButton>("btn_wxpay")
                ->styleSheet()
                .endsWith(QLatin1String("QPushButton{border: 1px solid #0D63F7;}")));
    QVERIFY(f.child<QPushButton>("btn_alipay")
                ->styleSheet()
                .endsWith(QLatin1String("QPushButton{border: 0px solid #0D63F7;}")));
    // isVisible() would be false for both pages once the window is hidden. isVisibleTo() tells
    // whether a page would show if the window did, so it works for both data rows.
    QVERIFY(f.paymentPage()->isVisibleTo(&window));
    QVERIFY(!f.productPage()->isVisibleTo(&window));
    QCOMPARE(f.child<QLabel>("lbl_price")->text(), priceLine);

    // Still the old order: polled under its number, no Alipay code asked for the new one.
    const int before = f.pollCount(QStringLiteral("VK-1"));
    QTRY_VERIFY_WITH_TIMEOUT(f.pollCount(QStringLiteral("VK-1")) > before, 5000);
    // Checked only after a further poll for VK-1 has been counted. The single Alipay request below
    // is the one made on the way to the payment page.
    QCOMPARE(f.pollCount(QStringLiteral("VK-99")), 0);
    QCOMPARE(f.server().apiRequests(QStringLiteral("/order/ali_url/")).size(), 1);
}

void tst_PurchaseFlow::transportErrorsEndLoading_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<bool>("alreadyPaid");
    QTest::newRow("/order/wxchat_url/") << QStringLiteral("/order/wxchat_url/") << false;
    QTest::newRow("/order/ali_url/") << QStringLiteral("/order/ali_url/") << false;
    // Needs a paid order: an unpaid one goes on to the payment page, where loading has already
    // ended, so a failing status request would have no loading state to end.
    QTest::newRow("/order/pay_status/") << QStringLiteral("/order/pay_status/") << true;
}

void tst_PurchaseFlow::transportErrorsEndLoading()
{
    QFETCH(QString, failing);
    QFETCH(bool, alreadyPaid);
    WindowDriver f;
    f.serveCatalogue({WindowDriver::version(5, QStringLiteral("专业版"), QStringLiteral("199.00"))});
    f.serveOrders(alreadyPaid);
    f.servePayStatus();
    // Set after serveOrders and servePayStatus, so that it takes the place of the normal reply for
    // the one failing endpoint.
    f.server().setApiReply(failing, "internal error", 500);
    f.openWindow(1);

    f.buy(Mobile);
    QVERIFY(f.loadingShown());
    QTRY_VERIFY_WITH_TIMEOUT(f.server().apiRequests(failing).size() >= 1, 3000);
    // Loading was seen right after the click, so its absence here is a real change. The buyer is
    // back on the product page with the buy button enabled and can try again.
    QTRY_VERIFY_WITH_TIMEOUT(!f.loadingShown(), 3000);
    QVERIFY(f.buyButton()->isEnabled());
    QVERIFY(f.productPage()->isVisible());
    QVERIFY(!f.paymentPage()->isVisible());
}

void tst_PurchaseFlow::downloadLinkOfPaidOrder_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opens");
    QTest::newRow("https") << QStringLiteral("https://dl.veskaro.test/pro/setup.exe") << true;
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
}

void tst_PurchaseFlow::downloadLinkOfPaidOrder()
{
    QFETCH(QString, link);
    QFETCH(bool, opens);
    LogCapture log;
    UrlRecorder browser;
    WindowDriver f;
    setUpShop(f, QStringLiteral("199.00"), link);
    // Marks the number as paid before the order exists, so the purchase completes without the test
    // stepping in again.
    f.markPaid(QStringLiteral("VK-1"));
    f.openWindow(1);
    const auto ticks = quickenPolls(f);
    QVERIFY(ticks);
    f.buy(Mobile);
    QTRY_VERIFY_WITH_TIMEOUT(WindowDriver::lookupWindow() && WindowDriver::lookupWindow()->isVisible(), 10000);

    QPushButton* download = WindowDriver::rowButton(WindowDriver::lookupWindow(), 0, QStringLiteral("下载"));
    QVERIFY(download);
    // Enabled for the "file" row too: a paid order can be clicked whatever its link is, and the
    // scheme is judged on the click.
    QVERIFY(download->isEnabled());
    log.clear();
    QTest::mouseClick(download, Qt::LeftButton);

    if (opens) {
        QCOMPARE(browser.opened(), QList<QUrl>{QUrl(link)});
        QCOMPARE(log.count(QStringLiteral("[WARNING] refused to open link:")), 0);
    } else {
        QCOMPARE(browser.opened(), QList<QUrl>{});
        // One warning and no URL opened. The log was cleared before the click, so lines from the
        // purchase do not count.
        QCOMPARE(log.count(QStringLiteral("[WARNING] refused to open link:")), 1);
    }
}

QTEST_MAIN(tst_PurchaseFlow)
#include "tst_purchaseflow.moc"
