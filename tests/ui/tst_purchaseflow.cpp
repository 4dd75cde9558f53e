#include "ShopWindowFixture.h"
#include "UrlRecorder.h"

#include "net/HttpClient.h"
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
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using TestHelpers::LogCapture;

namespace {

const QString Mobile = QStringLiteral("13800138000");
const QString DownloadLink = QStringLiteral("https://dl.veskaro.test/pro/setup.exe");

QByteArray orderNoBody(const QString& orderNo)
{
    return "{\n    \"order_no\": \"" + orderNo.toUtf8() + "\"\n}\n";
}

QStringList rowTexts(detailform* page, int row)
{
    auto* table = page->findChild<QTableWidget*>(QStringLiteral("tableWidget"));
    QStringList texts;
    for (int column = 0; column < 6; ++column) {
        QTableWidgetItem* item = table->item(row, column);
        texts << (item ? item->text() : QStringLiteral("<none>"));
    }
    return texts;
}

int tableRows(detailform* page)
{
    return page->findChild<QTableWidget*>(QStringLiteral("tableWidget"))->rowCount();
}

} // namespace

class TestPurchaseFlow : public QObject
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
    void lateDuplicatePaidReplyIgnored();
    void paidReplyForReplacedOrderIgnored();
    void downloadLinkOfPaidOrder_data();
    void downloadLinkOfPaidOrder();

private:
    static void setUpShop(ShopWindowFixture& f, const QString& price = QStringLiteral("199.00"),
                          const QString& link = DownloadLink);
};

void TestPurchaseFlow::setUpShop(ShopWindowFixture& f, const QString& price, const QString& link)
{
    f.serveCatalogue({ShopWindowFixture::version(5, QStringLiteral("专业版"), price, QStringLiteral("20.00"), link)});
    f.serveOrders();
    f.servePayStatus();
}

void TestPurchaseFlow::badMobileNumberWarns_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("typed");
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("three digits") << QStringLiteral("123") << true;
    // The validator stops a twelfth digit at the keyboard; a pasted text is still checked.
    QTest::newRow("twelve digits") << QStringLiteral("123456789012") << false;
}

void TestPurchaseFlow::badMobileNumberWarns()
{
    QFETCH(QString, number);
    QFETCH(bool, typed);
    ShopWindowFixture f;
    setUpShop(f);
    f.openWindow(1);

    QString title;
    QString text;
    int buttons = 0;
    bool answered = false;
    TestHelpers::answerNextModal(
        [&](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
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
        f.child<QLineEdit>("lineEdit")->setText(number);
        QTest::mouseClick(f.child<QPushButton>("pushButton"), Qt::LeftButton);
    }

    QVERIFY(answered);
    QCOMPARE(title, QStringLiteral("号码不正确"));
    QCOMPARE(text, QStringLiteral("号码不正确"));
    QCOMPARE(buttons, 1);
    QTest::qWait(300);
    QCOMPARE(f.server().apiRequests(QStringLiteral("/order/wxchat_url/")).size(), 0);
    QVERIFY(!f.loadingShown());
    QVERIFY(f.child<QPushButton>("pushButton")->isEnabled());
}

void TestPurchaseFlow::orderRequestCarriesChoice()
{
    ShopWindowFixture f;
    f.serveCatalogue({ShopWindowFixture::version(11, QStringLiteral("基础版"), QStringLiteral("99.00")),
                      ShopWindowFixture::version(12, QStringLiteral("专业版"), QStringLiteral("199.00"))});
    f.serveOrders(false, 1500);
    f.openWindow(2);
    f.child<QComboBox>("comboBox")->setCurrentIndex(1);

    f.buy(QStringLiteral("1234"));
    QVERIFY(f.loadingShown());
    QVERIFY(!f.child<QPushButton>("pushButton")->isEnabled());

    QTRY_COMPARE_WITH_TIMEOUT(f.server().apiRequests(QStringLiteral("/order/wxchat_url/")).size(), 1, 3000);
    const FakeShopServer::Request request = f.server().apiRequests(QStringLiteral("/order/wxchat_url/")).first();
    QCOMPARE(request.method, QStringLiteral("POST"));
    QCOMPARE(request.contentType, QStringLiteral("application/json"));
    QCOMPARE(request.body, QByteArray("{\n    \"mobile\": \"1234\",\n    \"price\": 199,\n    \"version_id\": 12\n}\n"));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    QVERIFY(body.value(QStringLiteral("mobile")).isString());
    QVERIFY(body.value(QStringLiteral("price")).isDouble());
}

void TestPurchaseFlow::noVersionsNoOrder()
{
    ShopWindowFixture f;
    f.serveCatalogue({});
    f.serveOrders();
    f.openWindow();
    QTRY_COMPARE_WITH_TIMEOUT(f.server().apiRequests(QStringLiteral("/version/info/")).size(), 1, 5000);
    QTest::qWait(200);

    bool boxShown = false;
    TestHelpers::answerNextModal([](QWidget* dialog) { dialog->close(); }, &boxShown, 500);
    f.buy(Mobile);
    QTest::qWait(800);
    QVERIFY(!boxShown);
    QCOMPARE(f.server().apiRequests(QStringLiteral("/order/wxchat_url/")).size(), 0);
    QVERIFY(!f.loadingShown());
    QVERIFY(f.child<QPushButton>("pushButton")->isEnabled());
}

void TestPurchaseFlow::paymentPageShowsOrder_data()
{
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("amountLine");
    QTest::newRow("199.00") << QStringLiteral("199.00") << QStringLiteral("¥199元 / 永久激活");
    QTest::newRow("199.5") << QStringLiteral("199.5") << QStringLiteral("¥199.5元 / 永久激活");
    QTest::newRow("0.01") << QStringLiteral("0.01") << QStringLiteral("¥0.01元 / 永久激活");
}

void TestPurchaseFlow::paymentPageShowsOrder()
{
    QFETCH(QString, price);
    QFETCH(QString, amountLine);
    ShopWindowFixture f;
    setUpShop(f, price);
    f.openWindow(1);

    QVERIFY(f.buyUntilPaymentPage(Mobile));
    const QList<FakeShopServer::Request> ali = f.server().apiRequests(QStringLiteral("/order/ali_url/"));
    QCOMPARE(ali.size(), 1);
    QCOMPARE(ali.first().body, orderNoBody(QStringLiteral("VK-1")));

    QVERIFY(!f.child<QGroupBox>("groupBox_index")->isVisible());
    QVERIFY(f.child<QGroupBox>("groupBox_order")->isVisible());
    QVERIFY(!f.loadingShown());
    QVERIFY(f.child<QPushButton>("pushButton")->isEnabled());
    QCOMPARE(f.child<QLabel>("lbl_version")->text(), QStringLiteral("专业版"));
    QCOMPARE(f.child<QLabel>("lbl_Instructions")->text(), QStringLiteral("专业版 软件下载 "));
    QCOMPARE(f.child<QLabel>("lbl_price")->text(), amountLine);

    auto* qr = f.child<QLabel>("lbl_qrcode");
    const QPixmap shown = qr->pixmap(Qt::ReturnByValue);
    QVERIFY(!shown.isNull());
    QCOMPARE(shown.size(), QSize(140, 140));
    QCOMPARE(qr->size(), QSize(146, 146));
    QVERIFY(f.child<QPushButton>("btn_alipay")->isVisible());
    QVERIFY(!f.child<QPushButton>("btn_wxpay")->isVisible());
    QVERIFY(f.child<QPushButton>("btn_alipay")->styleSheet().endsWith(QLatin1String("QPushButton{border: 1px solid #0D63F7;}")));
}

void TestPurchaseFlow::purchaseEndToEnd()
{
    LogCapture log;
    UrlRecorder browser;
    ShopWindowFixture f;
    setUpShop(f);
    f.openWindow(1);

    QVERIFY(f.buyUntilPaymentPage(Mobile));
    QCOMPARE(f.child<QLabel>("lbl_price")->text(), QStringLiteral("¥199元 / 永久激活"));

    // Polls every two seconds with the order number.
    QTRY_VERIFY_WITH_TIMEOUT(f.pollCount(QStringLiteral("VK-1")) >= 2, 4500);
    const QList<ShopWindowFixture::Poll> polls = f.polls();
    for (int i = 1; i < polls.size(); ++i)
        QVERIFY2(polls.at(i).atMs - polls.at(i - 1).atMs >= 1500,
                 qPrintable(QStringLiteral("polls %1 ms apart").arg(polls.at(i).atMs - polls.at(i - 1).atMs)));
    for (const FakeShopServer::Request& request : f.server().apiRequests(QStringLiteral("/order/pay_status/")))
        QCOMPARE(request.body, orderNoBody(QStringLiteral("VK-1")));
    QVERIFY(f.paymentPageShown());

    f.markPaid(QStringLiteral("VK-1"));
    QTRY_COMPARE_WITH_TIMEOUT(f.server().requestsTo(QStringLiteral("/hc")).size(), 1, 4000);
    QTRY_VERIFY_WITH_TIMEOUT(ShopWindowFixture::lookupWindow() && ShopWindowFixture::lookupWindow()->isVisible(), 2000);
    const FakeShopServer::Request beacon = f.server().requestsTo(QStringLiteral("/hc")).first();
    QCOMPARE(beacon.method, QStringLiteral("POST"));
    QCOMPARE(beacon.contentType, QStringLiteral("application/json"));
    QCOMPARE(beacon.body, QByteArray("{\n    \"eid\": \"10\"\n}\n"));
    QVERIFY(log.lines().contains(QStringLiteral("[SUCCESS]支付成功,订单号为: \"VK-1\"")));

    detailform* page = ShopWindowFixture::lookupWindow();
    QCOMPARE(tableRows(page), 1);
    QCOMPARE(rowTexts(page, 0), (QStringList{QStringLiteral("VK-1"), Mobile, QStringLiteral("专业版"),
                                             QStringLiteral("2024-05-01 10:20:30"), QStringLiteral("199.00"),
                                             QStringLiteral("已支付")}));
    QPushButton* download = ShopWindowFixture::rowButton(page, 0, QStringLiteral("下载"));
    QVERIFY(download);
    QVERIFY(download->isEnabled());
    download->click();
    QCOMPARE(browser.opened(), QList<QUrl>{QUrl(DownloadLink)});

    QVERIFY(f.child<QGroupBox>("groupBox_index")->isVisible());
    QVERIFY(!f.child<QGroupBox>("groupBox_order")->isVisible());
    QVERIFY(!f.loadingShown());

    // The order is forgotten: nothing more is polled, the beacon went once.
    const int pollsAtCompletion = f.polls().size();
    QTest::qWait(4500);
    QCOMPARE(f.polls().size(), pollsAtCompletion);
    QCOMPARE(f.server().requestsTo(QStringLiteral("/hc")).size(), 1);
    QCOMPARE(f.server().apiRequests(QStringLiteral("/order/wxchat_url/")).size(), 1);
}

void TestPurchaseFlow::alreadyPaidOrderAsksStatusAtOnce()
{
    LogCapture log;
    ShopWindowFixture f;
    f.serveCatalogue({ShopWindowFixture::version(5, QStringLiteral("专业版"), QStringLiteral("199.00"))});
    f.serveOrders(true);
    f.servePayStatus(); // never reports the order paid
    f.openWindow(1);

    // Counted the moment the order reply has been handled, before any tick can run.
    int statusLinesAtReply = -1;
    QObject::connect(f.httpClient(), &HttpClient::responseReceived, &f.window(),
                     [&](const QByteArray&, const QString& tag) {
                         if (tag == QLatin1String("/order/wxchat_url/"))
                             statusLinesAtReply = log.count(QStringLiteral("[INFO]获取订单号: \"VK-1\" 接口： /order/pay_status/"));
                     });
    f.buy(Mobile);
    QTRY_VERIFY_WITH_TIMEOUT(statusLinesAtReply >= 0, 3000);
    QCOMPARE(statusLinesAtReply, 1);
    QTRY_VERIFY_WITH_TIMEOUT(f.pollCount(QStringLiteral("VK-1")) >= 1, 1500);
    QVERIFY(log.lines().contains(QStringLiteral("[WX FIRST] order_no = \"VK-1\"  is_pay = true")));

    QTest::qWait(2200);
    QCOMPARE(f.server().apiRequests(QStringLiteral("/order/ali_url/")).size(), 0);
    QVERIFY(!f.child<QGroupBox>("groupBox_order")->isVisible());
    QVERIFY(f.child<QGroupBox>("groupBox_index")->isVisible());
    QVERIFY(!f.window().findChild<OrderForm*>());
    QVERIFY(f.loadingShown());
    QVERIFY(!f.child<QPushButton>("pushButton")->isEnabled());
}

void TestPurchaseFlow::returnKeepsPolling()
{
    ShopWindowFixture f;
    setUpShop(f);
    f.openWindow(1);
    QVERIFY(f.buyUntilPaymentPage(Mobile));

    QTest::mouseClick(f.child<QPushButton>("btn_return"), Qt::LeftButton);
    QVERIFY(f.child<QGroupBox>("groupBox_index")->isVisible());
    QVERIFY(!f.child<QGroupBox>("groupBox_order")->isVisible());

    const int before = f.pollCount(QStringLiteral("VK-1"));
    QTRY_VERIFY_WITH_TIMEOUT(f.pollCount(QStringLiteral("VK-1")) > before, 3000);

    f.markPaid(QStringLiteral("VK-1"));
    QTRY_COMPARE_WITH_TIMEOUT(f.server().requestsTo(QStringLiteral("/hc")).size(), 1, 4000);
    QTRY_VERIFY_WITH_TIMEOUT(ShopWindowFixture::lookupWindow() && ShopWindowFixture::lookupWindow()->isVisible(), 2000);
    QCOMPARE(rowTexts(ShopWindowFixture::lookupWindow(), 0).value(0), QStringLiteral("VK-1"));
    QCOMPARE(rowTexts(ShopWindowFixture::lookupWindow(), 0).value(5), QStringLiteral("已支付"));
    QCOMPARE(f.server().apiRequests(QStringLiteral("/order/wxchat_url/")).size(), 1);
}

void TestPurchaseFlow::wxchatReplyOnPaymentPageIsOnlyACode_data()
{
    QTest::addColumn<bool>("windowHidden");
    QTest::newRow("window shown") << false;
    // The page counts as on screen by its place in the window, not by the window's own state.
    QTest::newRow("window hidden") << true;
}

void TestPurchaseFlow::wxchatReplyOnPaymentPageIsOnlyACode()
{
    QFETCH(bool, windowHidden);
    ShopWindowFixture f;
    setUpShop(f);
    MainWindow& window = f.openWindow(1);
    QVERIFY(f.buyUntilPaymentPage(Mobile));
    const QString priceLine = f.child<QLabel>("lbl_price")->text();
    if (windowHidden)
        window.hide();

    const QJsonObject data{{QStringLiteral("order_no"), QStringLiteral("VK-99")},
                           {QStringLiteral("is_pay"), false},
                           {QStringLiteral("qrcode"), TestHelpers::pngDataUrl(QSize(280, 140))}};
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("code"), 20000}, {QStringLiteral("data"), data}}).toJson();
    QVERIFY(QMetaObject::invokeMethod(&window, "handleHttpResponse", Qt::DirectConnection, Q_ARG(QByteArray, body),
                                      Q_ARG(QString, QStringLiteral("/order/wxchat_url/"))));

    QCOMPARE(f.child<QLabel>("lbl_qrcode")->pixmap(Qt::ReturnByValue).size(), QSize(140, 70));
    QVERIFY(f.child<QPushButton>("btn_wxpay")->styleSheet().endsWith(QLatin1String("QPushButton{border: 1px solid #0D63F7;}")));
    QVERIFY(f.child<QPushButton>("btn_alipay")->styleSheet().endsWith(QLatin1String("QPushButton{border: 0px solid #0D63F7;}")));
    QVERIFY(f.child<QGroupBox>("groupBox_order")->isVisibleTo(&window));
    QVERIFY(!f.child<QGroupBox>("groupBox_index")->isVisibleTo(&window));
    QCOMPARE(f.child<QLabel>("lbl_price")->text(), priceLine);

    // Still the old order: polled under its number, no Alipay code asked for the new one.
    const int before = f.pollCount(QStringLiteral("VK-1"));
    QTRY_VERIFY_WITH_TIMEOUT(f.pollCount(QStringLiteral("VK-1")) > before, 3000);
    QCOMPARE(f.pollCount(QStringLiteral("VK-99")), 0);
    QCOMPARE(f.server().apiRequests(QStringLiteral("/order/ali_url/")).size(), 1);
}

void TestPurchaseFlow::transportErrorsEndLoading_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<bool>("alreadyPaid");
    QTest::newRow("/order/wxchat_url/") << QStringLiteral("/order/wxchat_url/") << false;
    QTest::newRow("/order/ali_url/") << QStringLiteral("/order/ali_url/") << false;
    QTest::newRow("/order/pay_status/") << QStringLiteral("/order/pay_status/") << true;
}

void TestPurchaseFlow::transportErrorsEndLoading()
{
    QFETCH(QString, failing);
    QFETCH(bool, alreadyPaid);
    ShopWindowFixture f;
    f.serveCatalogue({ShopWindowFixture::version(5, QStringLiteral("专业版"), QStringLiteral("199.00"))});
    f.serveOrders(alreadyPaid);
    f.servePayStatus();
    f.server().setApiReply(failing, "internal error", 500);
    f.openWindow(1);

    f.buy(Mobile);
    QVERIFY(f.loadingShown());
    QTRY_VERIFY_WITH_TIMEOUT(f.server().apiRequests(failing).size() >= 1, 3000);
    QTRY_VERIFY_WITH_TIMEOUT(!f.loadingShown(), 3000);
    QVERIFY(f.child<QPushButton>("pushButton")->isEnabled());
    QVERIFY(f.child<QGroupBox>("groupBox_index")->isVisible());
    QVERIFY(!f.child<QGroupBox>("groupBox_order")->isVisible());
}

void TestPurchaseFlow::lateDuplicatePaidReplyIgnored()
{
    LogCapture log;
    ShopWindowFixture f;
    f.serveCatalogue({ShopWindowFixture::version(5, QStringLiteral("专业版"), QStringLiteral("199.00"))});
    f.serveOrders();
    // Slower than the poll interval: the second poll leaves before the first is answered.
    f.servePayStatus(2500);
    f.markPaid(QStringLiteral("VK-1"));
    f.openWindow(1);
    QVERIFY(f.buyUntilPaymentPage(Mobile));

    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("[WARNING] pay status ignored")), 9000);
    QVERIFY(f.pollCount(QStringLiteral("VK-1")) >= 2);
    QTest::qWait(300);
    QCOMPARE(f.server().requestsTo(QStringLiteral("/hc")).size(), 1);
    QCOMPARE(log.count(QStringLiteral("[SUCCESS]支付成功")), 1);
    detailform* page = ShopWindowFixture::lookupWindow();
    QVERIFY(page);
    QCOMPARE(tableRows(page), 1);
    QCOMPARE(rowTexts(page, 0).value(0), QStringLiteral("VK-1"));
    QCOMPARE(rowTexts(page, 0).value(1), Mobile);
}

void TestPurchaseFlow::paidReplyForReplacedOrderIgnored()
{
    LogCapture log;
    ShopWindowFixture f;
    f.serveCatalogue({ShopWindowFixture::version(5, QStringLiteral("专业版"), QStringLiteral("199.00"))});
    f.serveOrders();
    f.servePayStatus(3000);
    f.markPaid(QStringLiteral("VK-1"));
    f.openWindow(1);
    QVERIFY(f.buyUntilPaymentPage(Mobile));
    QTRY_VERIFY_WITH_TIMEOUT(f.pollCount(QStringLiteral("VK-1")) >= 1, 2500);

    // While the "paid" answer for VK-1 is on its way the buyer starts another order.
    QTest::mouseClick(f.child<QPushButton>("btn_return"), Qt::LeftButton);
    QVERIFY(f.buyUntilPaymentPage(QStringLiteral("13900139000"), 2500));
    QCOMPARE(f.server().apiRequests(QStringLiteral("/order/ali_url/")).last().body, orderNoBody(QStringLiteral("VK-2")));

    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("[WARNING] pay status ignored")), 5000);
    QTest::qWait(300);
    QCOMPARE(f.server().requestsTo(QStringLiteral("/hc")).size(), 0);
    QCOMPARE(log.count(QStringLiteral("[SUCCESS]")), 0);
    QVERIFY(!ShopWindowFixture::lookupWindow());
    QVERIFY(f.paymentPageShown());
    QTRY_VERIFY_WITH_TIMEOUT(f.pollCount(QStringLiteral("VK-2")) >= 1, 3000);
}

void TestPurchaseFlow::downloadLinkOfPaidOrder_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opens");
    QTest::newRow("https") << QStringLiteral("https://dl.veskaro.test/pro/setup.exe") << true;
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
}

void TestPurchaseFlow::downloadLinkOfPaidOrder()
{
    QFETCH(QString, link);
    QFETCH(bool, opens);
    LogCapture log;
    UrlRecorder browser;
    ShopWindowFixture f;
    setUpShop(f, QStringLiteral("199.00"), link);
    f.markPaid(QStringLiteral("VK-1"));
    f.openWindow(1);
    f.buy(Mobile);
    QTRY_VERIFY_WITH_TIMEOUT(ShopWindowFixture::lookupWindow() && ShopWindowFixture::lookupWindow()->isVisible(), 6000);

    QPushButton* download = ShopWindowFixture::rowButton(ShopWindowFixture::lookupWindow(), 0, QStringLiteral("下载"));
    QVERIFY(download);
    QVERIFY(download->isEnabled());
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

QTEST_MAIN(TestPurchaseFlow)
#include "tst_purchaseflow.moc"
