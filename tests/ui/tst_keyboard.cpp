// The whole purchase and every window driven by the keyboard alone, the Tab
// order of each window, and the focus ring that shows where keyboard focus is.

#include "support/ShopReplies.h"
#include "support/TestHelpers.h"
#include "support/UrlRecorder.h"
#include "support/WindowDriver.h"

#include "ui/FocusFrameStyle.h"
#include "ui/KeyboardFocusFrame.h"
#include "ui/detailform.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusFrame>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

// A desktop's window manager hands the keyboard back to the main window when a
// dialog or the order window goes away; the test platform has none, so the test
// does that one step itself.
bool backToWindow(QWidget& window)
{
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

const QString Mobile = QStringLiteral("13800138000");

QByteArray lookupList()
{
    const auto entry = [](int status, const QString& number) {
        return ShopReplies::lookupEntry(number, Mobile, status, QStringLiteral("专业版"), QStringLiteral("199"),
                                        QStringLiteral("https://dl.veskaro.test/%1.exe").arg(number),
                                        QStringLiteral("2024-05-01T08:00:00"));
    };
    return ShopReplies::listReply({entry(2, QStringLiteral("A-1")), entry(0, QStringLiteral("A-2"))});
}

QWidget* visibleFocusFrame()
{
    for (QWidget* top : QApplication::allWidgets()) {
        if (auto* frame = qobject_cast<KeyboardFocusFrame*>(top); frame && frame->isVisible())
            return frame;
    }
    return nullptr;
}

// Rows of expected Tab stops: the first entry has focus, each next entry after one Tab.
using Chain = QStringList;

} // namespace

class tst_Keyboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void purchaseByKeyboardAlone();
    void tabOrder_data();
    void tabOrder();
    void couponBoxKeys_data();
    void couponBoxKeys();
    void spaceClicksEveryButton();
    void enterInMobileFieldBuysLikeTheButton();
    void focusRingOnlyForKeyboard();
    void focusRingSurvivesRowsReplaced();
};

void tst_Keyboard::initTestCase()
{
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
}

void tst_Keyboard::purchaseByKeyboardAlone()
{
    UrlRecorder browser;
    WindowDriver f;
    f.serveCatalogue({WindowDriver::version(3, QStringLiteral("标准版"), QStringLiteral("99.00")),
                      WindowDriver::version(5, QStringLiteral("专业版"), QStringLiteral("199.00"))});
    f.serveOrders();
    f.servePayStatus();
    f.server().setApiReply(QStringLiteral("/order/mobile/"), lookupList());
    MainWindow& window = f.openWindow(2);
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // The version choice, by Tab and the arrow key.
    QVERIFY(WindowDriver::tabTo(QStringLiteral("comboBox")));
    WindowDriver::press(Qt::Key_Down);
    QCOMPARE(f.versionChoice()->currentText(), QStringLiteral("专业版"));

    // The mobile number, then Enter.
    WindowDriver::press(Qt::Key_Tab);
    QCOMPARE(WindowDriver::focusName(), QStringLiteral("lineEdit"));
    WindowDriver::type(Mobile);
    QCOMPARE(f.mobileField()->text(), Mobile);
    WindowDriver::press(Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(f.paymentPageShown(), 5000);
    const QList<QJsonObject> orders = f.requestObjects(QStringLiteral("/order/wxchat_url/"));
    QCOMPARE(orders.size(), 1);
    QCOMPARE(orders.first().value(QStringLiteral("version_id")).toInt(), 5);
    QCOMPARE(orders.first().value(QStringLiteral("mobile")).toString(), Mobile);

    // On the payment page focus is on the payment button; Space presses it and
    // the code stays; Tab reaches "返回重选" and Shift+Tab comes back.
    QTRY_COMPARE_WITH_TIMEOUT(WindowDriver::focusName(), QStringLiteral("btn_alipay"), 2000);
    const int aliRequests = f.server().apiRequests(QStringLiteral("/order/ali_url/")).size();
    WindowDriver::press(Qt::Key_Space);
    QVERIFY(f.child<QPushButton>("btn_alipay")
                ->styleSheet()
                .endsWith(QLatin1String("QPushButton{border: 1px solid #0D63F7;}")));
    QCOMPARE(f.server().apiRequests(QStringLiteral("/order/ali_url/")).size(), aliRequests);
    // The mark of the chosen method changes the button's style; the ring stays on it.
    QTRY_VERIFY(visibleFocusFrame()
                && static_cast<QFocusFrame*>(visibleFocusFrame())->widget() == f.child<QPushButton>("btn_alipay"));
    WindowDriver::press(Qt::Key_Tab);
    QCOMPARE(WindowDriver::focusName(), QStringLiteral("btn_return"));
    WindowDriver::press(Qt::Key_Backtab);
    QCOMPARE(WindowDriver::focusName(), QStringLiteral("btn_alipay"));

    // Paid: the order window opens with the order and takes the keyboard.
    f.markPaid(QStringLiteral("VK-1"));
    detailform* page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((page = WindowDriver::lookupWindow()) && page->isVisible(), 6000);
    QVERIFY(QTest::qWaitForWindowActive(page));
    QVERIFY(!f.paymentPageShown());
    auto* table = WindowDriver::orderTable(page);
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("VK-1"));

    // Escape closes it as "返回" does.
    WindowDriver::press(Qt::Key_Escape);
    QTRY_VERIFY(!page->isVisible());

    // Back in the main window: "我的订单" by Tab and Space opens the window again,
    // Enter in the search field searches, Tab walks the rows, Escape closes.
    QVERIFY(backToWindow(window));
    QVERIFY(WindowDriver::tabTo(QStringLiteral("btn_order")));
    WindowDriver::press(Qt::Key_Space);
    QTRY_VERIFY(page->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(page));
    QVERIFY(WindowDriver::tabTo(QStringLiteral("lineEdit_Search")));
    WindowDriver::type(Mobile);
    WindowDriver::press(Qt::Key_Enter);
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 2, 5000);
    QCOMPARE(f.requestObjects(QStringLiteral("/order/mobile/")).value(0).value(QStringLiteral("mobile")).toString(),
             Mobile);
    QVERIFY(WindowDriver::tabTo(QStringLiteral("下载，订单 A-1")));
    WindowDriver::press(Qt::Key_Space);
    QCOMPARE(browser.opened(), QList<QUrl>{QUrl(QStringLiteral("https://dl.veskaro.test/A-1.exe"))});
    WindowDriver::press(Qt::Key_Escape);
    QTRY_VERIFY(!page->isVisible());
}

void tst_Keyboard::tabOrder_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<Chain>("chain");

    QTest::newRow("main window") << "main"
                                 << Chain{"comboBox", "lineEdit", "pushButton", "btn_connect", "btn_order", "comboBox"};
    // The product panel is hidden behind the page, so its controls are skipped.
    QTest::newRow("payment page") << "payment"
                                  << Chain{"btn_alipay", "btn_return", "btn_connect", "btn_order", "btn_alipay"};
    // Row 2 is unpaid: its "下载" is disabled and left out.
    QTest::newRow("order lookup") << "lookup" << Chain{"lineEdit_Search", "btn_Search",         "tableWidget",
                                                       "下载，订单 A-1",  "联系客服，订单 A-1", "联系客服，订单 A-2",
                                                       "btn_return",      "lineEdit_Search"};
}

void tst_Keyboard::tabOrder()
{
    QFETCH(QString, window);
    QFETCH(Chain, chain);

    WindowDriver f;
    f.serveCatalogue({WindowDriver::version(3, QStringLiteral("标准版"), QStringLiteral("99.00"))});
    f.serveOrders();
    f.server().setApiReply(QStringLiteral("/order/mobile/"), lookupList());
    MainWindow& main = f.openWindow(1);
    main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main));

    if (window == QLatin1String("payment")) {
        QVERIFY(WindowDriver::tabTo(QStringLiteral("lineEdit")));
        WindowDriver::type(Mobile);
        WindowDriver::press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(f.paymentPageShown(), 5000);
    } else if (window == QLatin1String("lookup")) {
        QVERIFY(WindowDriver::tabTo(QStringLiteral("btn_order")));
        WindowDriver::press(Qt::Key_Space);
        detailform* page = WindowDriver::lookupWindow();
        QVERIFY(page);
        QVERIFY(QTest::qWaitForWindowActive(page));
        QVERIFY(WindowDriver::tabTo(QStringLiteral("lineEdit_Search")));
        WindowDriver::type(Mobile);
        WindowDriver::press(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(WindowDriver::orderTable(page)->rowCount(), 2, 5000);
    }

    QVERIFY2(WindowDriver::tabTo(chain.first()), qPrintable(WindowDriver::focusName()));
    for (int i = 1; i < chain.size(); ++i) {
        WindowDriver::press(Qt::Key_Tab);
        QCOMPARE(WindowDriver::focusName(), chain.at(i));
    }
    // Shift+Tab walks the same chain backwards.
    for (int i = chain.size() - 2; i >= 0; --i) {
        WindowDriver::press(Qt::Key_Backtab);
        QCOMPARE(WindowDriver::focusName(), chain.at(i));
    }
}

void tst_Keyboard::couponBoxKeys_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("answeredWith"); // the button the answer came from

    QTest::newRow("Enter answers yes") << QList<int>{Qt::Key_Return} << "确定";
    QTest::newRow("Escape answers no") << QList<int>{Qt::Key_Escape} << "取消";
    QTest::newRow("Tab to 取消, Space") << QList<int>{Qt::Key_Tab, Qt::Key_Space} << "取消";
    QTest::newRow("Tab to 取消, Enter") << QList<int>{Qt::Key_Tab, Qt::Key_Enter} << "取消";
}

void tst_Keyboard::couponBoxKeys()
{
    QFETCH(QList<int>, keys);
    QFETCH(QString, answeredWith);

    WindowDriver f;
    f.serveCatalogue(
        {WindowDriver::version(3, QStringLiteral("标准版"), QStringLiteral("199.00"), QStringLiteral("20.00"))});
    f.serveOrders();
    MainWindow& window = f.openWindow(1);
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QString clicked;
    QStringList chain;
    bool answered = false;
    TestHelpers::answerNextModal(
        [&](QWidget* box) {
            // Keys go to the box once it is the active window with a focused button.
            QVERIFY(WindowDriver::waitFor(
                [box] { return box->isActiveWindow() && box->isAncestorOf(QApplication::focusWidget()); }, 2000));
            for (QPushButton* button : box->findChildren<QPushButton*>())
                connect(button, &QPushButton::clicked, box, [&clicked, button] { clicked = button->text(); });
            for (int key : keys) {
                chain << WindowDriver::focusName() + QLatin1Char('|')
                        + QApplication::focusWidget()->property("text").toString();
                WindowDriver::press(Qt::Key(key));
            }
        },
        &answered);
    window.close();
    QVERIFY(answered);
    QCOMPARE(clicked, answeredWith);
    // Answered by a key, not by closing the box: the window stays open.
    QVERIFY(window.isVisible());
    // The box opened with "确定" focused, so Enter alone means yes.
    QVERIFY2(chain.first().endsWith(QStringLiteral("|确定")), qPrintable(chain.join(',')));

    // Either answer applies the coupon: the next order costs 20 less.
    QVERIFY(backToWindow(window));
    QVERIFY(WindowDriver::tabTo(QStringLiteral("lineEdit")));
    WindowDriver::type(Mobile);
    WindowDriver::press(Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(f.requestObjects(QStringLiteral("/order/wxchat_url/")).size(), 1, 5000);
    QCOMPARE(f.requestObjects(QStringLiteral("/order/wxchat_url/")).first().value(QStringLiteral("price")).toDouble(),
             179.0);
}

void tst_Keyboard::spaceClicksEveryButton()
{
    UrlRecorder browser;
    WindowDriver f;
    f.serveCatalogue({WindowDriver::version(3, QStringLiteral("标准版"), QStringLiteral("99.00"))});
    MainWindow& window = f.openWindow(1);
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QVERIFY(WindowDriver::tabTo(QStringLiteral("btn_connect")));
    WindowDriver::press(Qt::Key_Space);
    QCOMPARE(browser.opened(), QList<QUrl>{QUrl(WindowDriver::supportChatUrl())});

    // The buy button with an empty field warns, as a click does; Escape closes the warning.
    QVERIFY(WindowDriver::tabTo(QStringLiteral("pushButton")));
    bool warned = false;
    QString title;
    TestHelpers::answerNextModal(
        [&](QWidget* box) {
            title = box->windowTitle();
            WindowDriver::press(Qt::Key_Escape);
        },
        &warned);
    WindowDriver::press(Qt::Key_Space);
    QTRY_VERIFY(warned);
    QCOMPARE(title, QStringLiteral("号码不正确"));
}

void tst_Keyboard::enterInMobileFieldBuysLikeTheButton()
{
    // Four digits pass the buy button's length rule though the field's validator
    // still calls them intermediate: Enter must order all the same.
    WindowDriver f;
    f.serveCatalogue({WindowDriver::version(3, QStringLiteral("标准版"), QStringLiteral("99.00"))});
    f.serveOrders(false, 300);
    MainWindow& window = f.openWindow(1);
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QVERIFY(WindowDriver::tabTo(QStringLiteral("lineEdit")));
    WindowDriver::type(QStringLiteral("123"));
    bool warned = false;
    TestHelpers::answerNextModal([](QWidget*) { WindowDriver::press(Qt::Key_Return); }, &warned);
    WindowDriver::press(Qt::Key_Return);
    QTRY_VERIFY(warned);
    QCOMPARE(f.requestObjects(QStringLiteral("/order/wxchat_url/")).size(), 0);

    QVERIFY(backToWindow(window));
    QCOMPARE(WindowDriver::focusName(), QStringLiteral("lineEdit"));
    WindowDriver::type(QStringLiteral("4"));
    WindowDriver::press(Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(f.requestObjects(QStringLiteral("/order/wxchat_url/")).size(), 1, 3000);
    QCOMPARE(f.requestObjects(QStringLiteral("/order/wxchat_url/")).first().value(QStringLiteral("mobile")).toString(),
             QStringLiteral("1234"));
    // While the order is on its way the button is disabled, and Enter does nothing either.
    QVERIFY(f.loadingShown());
    // A second order would be under way from the key press on.
    WindowDriver::press(Qt::Key_Return);
    QCOMPARE(f.requestsUnderWay(QStringLiteral("/order/wxchat_url/")), 1);
    QVERIFY(f.waitForNetworkIdle(3000, QStringLiteral("/order/wxchat_url/")));
    QCOMPARE(f.requestObjects(QStringLiteral("/order/wxchat_url/")).size(), 1);
}

void tst_Keyboard::focusRingOnlyForKeyboard()
{
    WindowDriver f;
    f.serveCatalogue({WindowDriver::version(3, QStringLiteral("标准版"), QStringLiteral("99.00"))});
    MainWindow& window = f.openWindow(1);
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QStringList sheets;
    for (QWidget* widget : window.findChildren<QWidget*>())
        sheets << widget->styleSheet();
    sheets << window.styleSheet();

    // Nothing pressed yet: no ring, though a control has focus.
    QVERIFY(QApplication::focusWidget());
    QVERIFY(!visibleFocusFrame());

    // The first navigation key brings the ring up.
    WindowDriver::press(Qt::Key_Tab);
    WindowDriver::press(Qt::Key_Backtab);
    const QStringList stops{"comboBox", "lineEdit", "pushButton", "btn_connect", "btn_order"};
    for (const QString& stop : stops) {
        QVERIFY(WindowDriver::tabTo(stop));
        QWidget* focused = QApplication::focusWidget();
        QWidget* frame = visibleFocusFrame();
        QVERIFY2(frame, qPrintable(stop));
        QCOMPARE(static_cast<QFocusFrame*>(frame)->widget(), focused);
        // The ring lies around the control, just outside it, and is drawn in its colour.
        QVERIFY2(frame->parentWidget() == &window, qPrintable(frame->parentWidget()->objectName()));
        const QRect around(focused->mapTo(&window, QPoint(0, 0)), focused->size());
        const int m = FocusFrameStyle::Margin;
        QCOMPARE(frame->geometry(), around.adjusted(-m, -m, m, m));
        const QImage shot = window.grab().toImage();
        const QPoint topMiddle = around.topLeft() + QPoint(focused->width() / 2, -2);
        const QColor ring = shot.pixelColor(topMiddle);
        QVERIFY2(qAbs(ring.red() - KeyboardFocusFrame::RingColour.red()) < 40
                     && qAbs(ring.blue() - KeyboardFocusFrame::RingColour.blue()) < 60,
                 qPrintable(stop + QLatin1Char(' ') + ring.name()));
    }

    // A mouse press puts it away; style sheets were never touched.
    QTest::mouseClick(f.child<QWidget>("label_10"), Qt::LeftButton);
    QVERIFY(!visibleFocusFrame());
    QStringList after;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!qobject_cast<KeyboardFocusFrame*>(widget))
            after << widget->styleSheet();
    }
    after << window.styleSheet();
    QCOMPARE(after, sheets);
}

void tst_Keyboard::focusRingSurvivesRowsReplaced()
{
    // The ring follows a row button; a new lookup reply deletes that button.
    WindowDriver f;
    f.serveCatalogue({});
    f.server().setApiReply(QStringLiteral("/order/mobile/"), lookupList());
    MainWindow& window = f.openWindow();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(WindowDriver::tabTo(QStringLiteral("btn_order")));
    WindowDriver::press(Qt::Key_Space);
    detailform* page = WindowDriver::lookupWindow();
    QVERIFY(page && QTest::qWaitForWindowActive(page));
    QVERIFY(WindowDriver::tabTo(QStringLiteral("lineEdit_Search")));
    WindowDriver::type(Mobile);
    WindowDriver::press(Qt::Key_Return);
    auto* table = WindowDriver::orderTable(page);
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 2, 5000);
    QVERIFY(WindowDriver::tabTo(QStringLiteral("联系客服，订单 A-2")));
    QPointer<QWidget> rowButton = QApplication::focusWidget();
    QCOMPARE(static_cast<QFocusFrame*>(visibleFocusFrame())->widget(), rowButton.data());

    const int before = f.server().apiRequests(QStringLiteral("/order/mobile/")).size();
    page->searchButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.server().apiRequests(QStringLiteral("/order/mobile/")).size(), before + 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(rowButton.isNull(), 5000);
    QCOMPARE(table->rowCount(), 2);
    // The keyboard goes on working and the ring lands on live controls.
    QVERIFY(WindowDriver::tabTo(QStringLiteral("btn_Search")));
    QWidget* frame = visibleFocusFrame();
    QVERIFY(frame);
    QCOMPARE(static_cast<QFocusFrame*>(frame)->widget(), QApplication::focusWidget());
}

QTEST_MAIN(tst_Keyboard)
#include "tst_keyboard.moc"
