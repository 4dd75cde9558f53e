/*
 * Closes the shop's main window against a fake server and checks the coupon box that comes up
 * first. closeWindow() arranges the answer, calls close(), records the box in an Offer while it is
 * open and returns whether the window really closed. Answering by button or Escape keeps the
 * window and takes the coupon off the next order; on the payment page it also starts that order at
 * once. A close request to the box lets the window close instead. What was ordered, and at what
 * price, is read from the requests the server recorded, and each test builds its own WindowDriver.
 */
#include "support/WindowDriver.h"

#include "support/TestHelpers.h"
#include "ui/CustomMessageBox.h"
#include "ui/MainWindow.h"
#include "ui/detailform.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using TestHelpers::LogCapture;

namespace {

// The expected order bodies further down spell this number out, so they have to change along with
// it.
const QString Mobile = QStringLiteral("13800138000");

// The first three count as answers and keep the main window open. The last two are requests to
// close the box, and the main window then closes with it.
enum class Answer { Confirm, Cancel, EscapeKey, CloseEvent, CloseCall };

// What the box looked like while it was on screen.
struct Offer
{
    // Set through answerNextModal() when a box was found. If none came up, this and the fields
    // below keep their defaults, so tests check it before trusting the rest.
    bool shown = false;
    bool visible = false;
    bool isCustomBox = false;
    QString title;
    QString label;
    QSize size;
    Qt::WindowFlags flags;
    bool hasIcon = false;
    // Filled in step with buttonTexts, so the same index in both lists means the same button.
    QList<QSize> buttonSizes;
    QStringList buttonTexts;
};

// Tries to close the main window; the offer box is looked at and answered from the event loop.
bool closeWindow(MainWindow& window, Answer answer, Offer* offer)
{
    // Arranged before close() is called below, since the box is handled while that call is
    // running. The callback writes through the pointer, so the caller's Offer has to live until
    // then.
    TestHelpers::answerNextModal(
        [answer, offer](QWidget* box) {
            // Looked at once it has painted: laid out and at its final size.
            WindowDriver::waitForPaint(box, 2000);
            offer->visible = box->isVisible();
            offer->isCustomBox = qobject_cast<CustomMessageBox*>(box) != nullptr;
            offer->title = box->windowTitle();
            offer->size = box->size();
            offer->flags = box->windowFlags();
            offer->hasIcon = !box->windowIcon().isNull();
            // This is the object name QMessageBox gives its text label. If it is not found the
            // text stays empty, and the checks on the label fail.
            if (auto* label = WindowDriver::childOf<QLabel>(box, "qt_msgbox_label"))
                offer->label = label->text();
            // The order is that of the child objects, which need not be the order on screen. Tests
            // therefore look for a text with contains().
            for (QPushButton* button : box->findChildren<QPushButton*>()) {
                offer->buttonTexts << button->text();
                offer->buttonSizes << button->size();
            }
            switch (answer) {
            case Answer::Confirm:
                WindowDriver::buttonWithText(box, QStringLiteral("确定"))->click();
                break;
            case Answer::Cancel:
                WindowDriver::buttonWithText(box, QStringLiteral("取消"))->click();
                break;
            case Answer::EscapeKey:
                QTest::keyClick(box, Qt::Key_Escape);
                break;
            // Delivers the event straight to the box. sendEvent() returns after it has been
            // handled, so the event can live on the stack.
            case Answer::CloseEvent: {
                QCloseEvent event;
                QCoreApplication::sendEvent(box, &event);
                break;
            }
            // QWidget::close() sends a close event of its own, so this reaches the same handler by
            // the ordinary route.
            case Answer::CloseCall:
                box->close();
                break;
            }
        },
        &offer->shown);
    // True when the window accepted the close, false when the offer kept it open.
    return window.close();
}

} // namespace

// Needed for Answer to be a test data column. The macro has to stand at global scope, after the
// enum and before the first use in addColumn() or QFETCH.
Q_DECLARE_METATYPE(Answer)

class tst_CouponOffer : public QObject
{
    Q_OBJECT

private slots:
    void offerBoxLooks();
    void secondCloseClosesAtOnce();
    void answerOnProductPanelKeepsWindow_data();
    void answerOnProductPanelKeepsWindow();
    void discountedOrderShowsListPriceWhenPaid();
    void amountOffered_data();
    void amountOffered();
    void answerOnPaymentPageRestartsOrder_data();
    void answerOnPaymentPageRestartsOrder();
    void hiddenWindowStillRestartsOrderOnPage();
    void closeRequestToBoxClosesWindow_data();
    void closeRequestToBoxClosesWindow();
};

// Checks the box's appearance: title, icon, window flags, buttons, text and final size. Cancel is
// used just to get out of the box, and the window has to stay open.
void tst_CouponOffer::offerBoxLooks()
{
    WindowDriver f;
    f.serveCatalogue(
        {WindowDriver::version(5, QStringLiteral("专业版"), QStringLiteral("199.00"), QStringLiteral("20.00"))});
    MainWindow& window = f.openWindow(1);

    Offer offer;
    QVERIFY(!closeWindow(window, Answer::Cancel, &offer));
    QVERIFY(offer.shown);
    QVERIFY(offer.isCustomBox);
    QCOMPARE(offer.title, QStringLiteral("Veskaro安装助手"));
    QVERIFY(offer.hasIcon);
    // Without this hint the title bar offers no close button, so the user is steered to one of the
    // two answers.
    QVERIFY(!offer.flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(offer.flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(offer.flags.testFlag(Qt::WindowTitleHint));
    // The mask strips the hints and leaves the window type. Qt::Dialog has to match exactly, not
    // merely share a bit.
    QCOMPARE(offer.flags & Qt::WindowType_Mask, Qt::Dialog);
    QCOMPARE(offer.buttonTexts.size(), 2);
    QVERIFY(offer.buttonTexts.contains(QStringLiteral("确定")));
    QVERIFY(offer.buttonTexts.contains(QStringLiteral("取消")));
    // Both buttons have the same size, so the comparison does not depend on their order.
    QCOMPARE(offer.buttonSizes, (QList<QSize>{QSize(220, 38), QSize(220, 38)}));
    QVERIFY(offer.label.contains(QStringLiteral("<span style='color:red; font-weight:bold;'>【20元优惠券】</span>")));
    QVERIFY(offer.label.contains(QStringLiteral("是否使用优惠券继续购买？")));
    QVERIFY(offer.visible);
    // Valid because closeWindow() waits for the box to paint before it reads the size.
    QCOMPARE(offer.size, QSize(418, 300));
}

// The offer is made once per window: after a first answer the next close has to go through without
// a box.
void tst_CouponOffer::secondCloseClosesAtOnce()
{
    WindowDriver f;
    f.serveCatalogue(
        {WindowDriver::version(5, QStringLiteral("专业版"), QStringLiteral("199.00"), QStringLiteral("20.00"))});
    MainWindow& window = f.openWindow(1);

    Offer first;
    QVERIFY(!closeWindow(window, Answer::Cancel, &first));
    QVERIFY(first.shown);
    QVERIFY(window.isVisible());

    bool boxShown = false;
    // Should a box appear after all, this closes it, so that the test fails on boxShown and does
    // not hang in the box.
    TestHelpers::answerNextModal([](QWidget* box) { box->close(); }, &boxShown, 500);
    QVERIFY(window.close());
    QVERIFY(!window.isVisible());
    // No box means no event: the helper looks for one for 500 ms and must have
    // given up before boxShown goes out of scope.
    QVERIFY(!WindowDriver::waitFor([&boxShown] { return boxShown; }, 700));
}

void tst_CouponOffer::answerOnProductPanelKeepsWindow_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::newRow("确定") << Answer::Confirm;
    QTest::newRow("取消") << Answer::Cancel;
    QTest::newRow("Escape") << Answer::EscapeKey;
}

// On the product panel an answer changes the price of the next order but orders nothing itself.
// The test first proves that no order went out, then buys and checks the reduced price.
void tst_CouponOffer::answerOnProductPanelKeepsWindow()
{
    QFETCH(Answer, answer);
    LogCapture log;
    WindowDriver f;
    f.serveCatalogue(
        {WindowDriver::version(5, QStringLiteral("专业版"), QStringLiteral("199.00"), QStringLiteral("20.00"))});
    f.serveOrders();
    f.servePayStatus();
    MainWindow& window = f.openWindow(1);

    Offer offer;
    QVERIFY(!closeWindow(window, answer, &offer));
    QVERIFY(offer.shown);
    QVERIFY(offer.label.contains(QStringLiteral("【20元优惠券】")));
    QVERIFY(window.isVisible());
    // This line is logged when the box gets a close request, so an answer, Escape included, must
    // not produce it.
    QCOMPARE(log.count(QStringLiteral("QMessageBox closed by the close button!")), 0);
    // Nothing was on the payment page, so nothing is ordered by the answer itself:
    // an order request would be under way from the answer on.
    QVERIFY(f.waitForNetworkIdle());
    QCOMPARE(f.server().apiRequests(QStringLiteral("/order/wxchat_url/")).size(), 0);
    QVERIFY(!f.loadingShown());

    QVERIFY(f.buyUntilPaymentPage(Mobile));
    const QList<FakeShopServer::Request> orders = f.server().apiRequests(QStringLiteral("/order/wxchat_url/"));
    QCOMPARE(orders.size(), 1);
    // 199.00 less the coupon of 20.00 is 179. The body is compared byte for byte: QJsonDocument
    // writes the keys in alphabetical order, indents by four spaces and gives a whole number no
    // decimals.
    QCOMPARE(orders.first().body,
             QByteArray("{\n    \"mobile\": \"13800138000\",\n    \"price\": 179,\n    \"version_id\": 5\n}\n"));
    QCOMPARE(f.child<QLabel>("lbl_price")->text(), QStringLiteral("¥179元 / 永久激活"));
}

// With a coupon two amounts exist: 199.9 - 20 = 179.9 is ordered and shown while paying, but the
// order table afterwards shows the list price, 199.90.
void tst_CouponOffer::discountedOrderShowsListPriceWhenPaid()
{
    WindowDriver f;
    f.serveCatalogue(
        {WindowDriver::version(5, QStringLiteral("专业版"), QStringLiteral("199.9"), QStringLiteral("20"))});
    f.serveOrders();
    f.servePayStatus();
    // The first order gets the number VK-1, so it can be marked as paid before it is placed, and
    // an early status poll already finds the payment.
    f.markPaid(QStringLiteral("VK-1"));
    MainWindow& window = f.openWindow(1);
    Offer offer;
    QVERIFY(!closeWindow(window, Answer::Confirm, &offer));

    f.buy(Mobile);
    QVERIFY(f.waitForRequests(QStringLiteral("/order/ali_url/"), 1, 3000));
    QTRY_COMPARE_WITH_TIMEOUT(f.child<QLabel>("lbl_price")->text(), QStringLiteral("¥179.9元 / 永久激活"), 3000);
    const QJsonObject order =
        QJsonDocument::fromJson(f.server().apiRequests(QStringLiteral("/order/wxchat_url/")).first().body).object();
    // Compared with a tolerance, because 199.9 - 20 in binary floating point need not equal the
    // literal 179.9.
    QVERIFY(qAbs(order.value(QStringLiteral("price")).toDouble() - 179.9) < 1e-9);

    // The test clicks nothing here: the window opens by itself once the payment is seen. The first
    // half of the condition guards against the time when there is no such window yet.
    QTRY_VERIFY_WITH_TIMEOUT(WindowDriver::lookupWindow() && WindowDriver::lookupWindow()->isVisible(), 5000);
    auto* table = WindowDriver::orderTable(WindowDriver::lookupWindow());
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 4)->text(), QStringLiteral("199.90"));
}

// Each row gives the catalogue, the index to select, whether to buy, and the amount expected in
// the box. An index of -1 leaves the combo box alone, as an empty catalogue has nothing to select.
void tst_CouponOffer::amountOffered_data()
{
    QTest::addColumn<QList<QByteArray>>("versions");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<bool>("bought");
    QTest::addColumn<QString>("coupon");

    const QList<QByteArray> two{
        WindowDriver::version(1, QStringLiteral("基础版"), QStringLiteral("99.00"), QStringLiteral("20.00")),
        WindowDriver::version(2, QStringLiteral("专业版"), QStringLiteral("199.00"), QStringLiteral("5.00"))};
    QTest::newRow("20.00") << QList<QByteArray>{WindowDriver::version(
        1, QStringLiteral("专业版"), QStringLiteral("199.00"), QStringLiteral("20.00"))}
                           << 0 << false << QStringLiteral("【20元优惠券】");
    // Trailing zeros are dropped but real decimals stay: 20.00 is offered as 20, 19.5 as 19.5.
    QTest::newRow("19.5") << QList<QByteArray>{WindowDriver::version(1, QStringLiteral("专业版"),
                                                                     QStringLiteral("199.00"), QStringLiteral("19.5"))}
                          << 0 << false << QStringLiteral("【19.5元优惠券】");
    // Only a buy click chooses a version; before that the first one's coupon is offered.
    QTest::newRow("second shown, none bought") << two << 1 << false << QStringLiteral("【20元优惠券】");
    QTest::newRow("second bought") << two << 1 << true << QStringLiteral("【5元优惠券】");
    // Even with nothing on sale the box appears, with an amount of 0.
    QTest::newRow("no versions") << QList<QByteArray>{} << -1 << false << QStringLiteral("【0元优惠券】");
}

void tst_CouponOffer::amountOffered()
{
    QFETCH(QList<QByteArray>, versions);
    QFETCH(int, chosen);
    QFETCH(bool, bought);
    QFETCH(QString, coupon);

    WindowDriver f;
    f.serveCatalogue(versions);
    f.serveOrders();
    f.servePayStatus();
    MainWindow& window = f.openWindow(versions.size());
    // With an empty catalogue the combo box holds the expected 0 entries from the start, so the
    // count below proves nothing there. Waiting for the request makes sure the catalogue was at
    // least asked for.
    QTRY_COMPARE_WITH_TIMEOUT(f.server().apiRequests(QStringLiteral("/version/info/")).size(), 1, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(f.child<QComboBox>("comboBox")->count(), versions.size(), 3000);
    if (chosen >= 0)
        f.child<QComboBox>("comboBox")->setCurrentIndex(chosen);
    // Buying makes the selected version the chosen one and leaves the window on its payment page,
    // so the close below is made from there.
    if (bought)
        QVERIFY(f.buyUntilPaymentPage(Mobile));

    Offer offer;
    QVERIFY(!closeWindow(window, Answer::Cancel, &offer));
    QVERIFY(offer.shown);
    QVERIFY2(offer.label.contains(coupon), qPrintable(offer.label));
}

void tst_CouponOffer::answerOnPaymentPageRestartsOrder_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::newRow("确定") << Answer::Confirm;
    QTest::newRow("取消") << Answer::Cancel;
}

// Follows one order being replaced by another: VK-1 at 199 is on the payment page, the answer
// returns to the product panel with the loading view, and VK-2 at 179 brings the payment page
// back. Polling has to move to the new order.
void tst_CouponOffer::answerOnPaymentPageRestartsOrder()
{
    QFETCH(Answer, answer);
    WindowDriver f;
    f.serveCatalogue(
        {WindowDriver::version(5, QStringLiteral("专业版"), QStringLiteral("199.00"), QStringLiteral("20.00"))});
    f.serveOrders();
    f.servePayStatus();
    MainWindow& window = f.openWindow(1);
    QVERIFY(f.buyUntilPaymentPage(Mobile));
    QCOMPARE(f.child<QLabel>("lbl_price")->text(), QStringLiteral("¥199元 / 永久激活"));
    // The old order must really be polled before the answer; otherwise the check at the end that
    // its polling stopped would pass without proving anything.
    QTRY_VERIFY_WITH_TIMEOUT(f.pollCount(QStringLiteral("VK-1")) >= 1, 3000);

    // The new order is answered slowly so the state in between can be seen.
    f.setOrderDelay(1200);
    Offer offer;
    QVERIFY(!closeWindow(window, answer, &offer));
    QVERIFY(offer.shown);
    QVERIFY(window.isVisible());
    QVERIFY(!f.child<QGroupBox>("groupBox_order")->isVisible());
    QVERIFY(f.child<QGroupBox>("groupBox_index")->isVisible());
    QVERIFY(f.loadingShown());

    QTRY_COMPARE_WITH_TIMEOUT(f.server().apiRequests(QStringLiteral("/order/wxchat_url/")).size(), 2, 3000);
    QCOMPARE(f.server().apiRequests(QStringLiteral("/order/wxchat_url/")).last().body,
             QByteArray("{\n    \"mobile\": \"13800138000\",\n    \"price\": 179,\n    \"version_id\": 5\n}\n"));
    // Polls of the old order sent before the answer have landed.
    QVERIFY(f.waitForNetworkIdle(3000, QStringLiteral("/order/pay_status/")));
    // The baseline for the last check. Taken any earlier, a poll still on its way would raise the
    // count and look like continued polling.
    const int oldOrderPolls = f.pollCount(QStringLiteral("VK-1"));

    QTRY_VERIFY_WITH_TIMEOUT(f.paymentPageShown(), 4000);
    QCOMPARE(f.child<QLabel>("lbl_price")->text(), QStringLiteral("¥179元 / 永久激活"));
    QCOMPARE(f.server().apiRequests(QStringLiteral("/order/ali_url/")).last().body,
             QByteArray("{\n    \"order_no\": \"VK-2\"\n}\n"));
    QTRY_VERIFY_WITH_TIMEOUT(f.pollCount(QStringLiteral("VK-2")) >= 1, 3000);
    // VK-2 has been polled by now, so a timer still serving VK-1 would have had time to show in
    // its count.
    QCOMPARE(f.pollCount(QStringLiteral("VK-1")), oldOrderPolls);
}

void tst_CouponOffer::hiddenWindowStillRestartsOrderOnPage()
{
    WindowDriver f;
    f.serveCatalogue(
        {WindowDriver::version(5, QStringLiteral("专业版"), QStringLiteral("199.00"), QStringLiteral("20.00"))});
    f.serveOrders();
    f.servePayStatus();
    MainWindow& window = f.openWindow(1);
    QVERIFY(f.buyUntilPaymentPage(Mobile));

    // A close request can reach a window that is not shown (from the task bar, say);
    // the payment page is still the window's current page.
    window.hide();
    Offer offer;
    QVERIFY(!closeWindow(window, Answer::Cancel, &offer));
    QVERIFY(offer.shown);
    // isVisible() is false for every child of a hidden window. isVisibleTo() asks whether the
    // child would show if the window did, which tells the current page.
    QVERIFY(!f.child<QGroupBox>("groupBox_order")->isVisibleTo(&window));
    QVERIFY(f.child<QGroupBox>("groupBox_index")->isVisibleTo(&window));
    QTRY_COMPARE_WITH_TIMEOUT(f.server().apiRequests(QStringLiteral("/order/wxchat_url/")).size(), 2, 3000);
    // Parsed here and not compared as text, since only the reduced price matters: 199 - 20 = 179.
    QCOMPARE(QJsonDocument::fromJson(f.server().apiRequests(QStringLiteral("/order/wxchat_url/")).last().body)
                 .object()
                 .value(QStringLiteral("price"))
                 .toDouble(),
             179.0);
}

void tst_CouponOffer::closeRequestToBoxClosesWindow_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::newRow("close event") << Answer::CloseEvent;
    QTest::newRow("close()") << Answer::CloseCall;
}

// A close request to the box means leaving, so the main window closes in the same call and needs
// no second close. Both ways of asking must log the line exactly once.
void tst_CouponOffer::closeRequestToBoxClosesWindow()
{
    QFETCH(Answer, answer);
    LogCapture log;
    WindowDriver f;
    f.serveCatalogue(
        {WindowDriver::version(5, QStringLiteral("专业版"), QStringLiteral("199.00"), QStringLiteral("20.00"))});
    MainWindow& window = f.openWindow(1);

    Offer offer;
    QVERIFY(closeWindow(window, answer, &offer));
    QVERIFY(offer.shown);
    QVERIFY(!window.isVisible());
    QCOMPARE(log.count(QStringLiteral("QMessageBox closed by the close button!")), 1);
}

// Supplies main() with a QApplication, which the widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_CouponOffer)
#include "tst_couponoffer.moc"
