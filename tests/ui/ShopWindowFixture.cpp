/*
 * Runs a main window against a fake shop that the fixture owns, supplies the shop's replies and
 * carries out the buying steps. The constructor points the settings at the shop, so a window built
 * later by openWindow() talks to it; the serve functions register replies and belong before the
 * requests they answer. Order and pay-status replies are computed by handlers that capture the
 * fixture and share its state with the test's own calls, with pollMutex guarding the recorded
 * polls and the paid orders. window() and the control lookups need openWindow() first.
 */
#include "ShopWindowFixture.h"

#include "api/ShopSettings.h"
#include "net/HttpClient.h"
#include "support/TestHelpers.h"
#include "ui/detailform.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

QByteArray envelope(const QJsonObject& data)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("code"), 20000},
                                     {QStringLiteral("msg"), QStringLiteral("ok")},
                                     {QStringLiteral("data"), data}})
        .toJson(QJsonDocument::Compact);
}

FakeShopServer::Reply jsonReply(const QByteArray& body, int delayMs = 0)
{
    FakeShopServer::Reply reply;
    reply.body = body;
    reply.delayMs = delayMs;
    return reply;
}

} // namespace

ShopWindowFixture::ShopWindowFixture()
    : ShopWindowFixture(FakeShopServer::TlsIdentity())
{
}

ShopWindowFixture::ShopWindowFixture(const FakeShopServer::TlsIdentity& tls)
    : shop(tls)
{
    clock.start();
    qrDataUrl = TestHelpers::pngDataUrl(QSize(300, 300)).toLatin1();
    // The shop already exists here, as its addresses are needed; reload() follows all three so
    // that the settings take them up before openWindow() builds a window.
    qputenv("VESKARO_API_BASE_URL", shop.apiBaseUrl().toUtf8());
    qputenv("VESKARO_BEACON_URL", shop.beaconUrl().toUtf8());
    qputenv("VESKARO_SUPPORT_CHAT_URL", supportChatUrl().toUtf8());
    ShopSettings::reload();
    // Closing the main window is part of the coupon tests; it must not end the run.
    QApplication::setQuitOnLastWindowClosed(false);

    shop.setReply(QStringLiteral("/hc"), jsonReply(envelope({})));
}

ShopWindowFixture::~ShopWindowFixture()
{
    // The window goes first, while the shop member it talks to still exists.
    mainWindow.reset();
    // The lookup window has no parent and outlives its main window on purpose.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<detailform*>(widget))
            delete widget;
    }
}

FakeShopServer& ShopWindowFixture::server()
{
    return shop;
}

QString ShopWindowFixture::supportChatUrl()
{
    return QStringLiteral("https://chat.veskaro.test/support?channel=7");
}

// The compact text is pasted as it stands into the list that serveCatalogue() builds.
QByteArray ShopWindowFixture::version(int id, const QString& name, const QString& price, const QString& coupon,
                                      const QString& downloadLink)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("id"), id},
                                     {QStringLiteral("price"), price},
                                     {QStringLiteral("version"), name},
                                     {QStringLiteral("install_desc"), QStringLiteral("next, next, done")},
                                     {QStringLiteral("download_link"), downloadLink},
                                     {QStringLiteral("is_coupon"), true},
                                     {QStringLiteral("discount_coupon"), coupon}})
        .toJson(QJsonDocument::Compact);
}

void ShopWindowFixture::serveCatalogue(const QList<QByteArray>& versions)
{
    // Pictures travel as data URLs: the picture fetchers are never deleted, and
    // their idle connections would hold the fake server's shutdown for seconds.
    const QString picture = TestHelpers::pngDataUrl(QSize(120, 60));
    const QJsonObject app{{QStringLiteral("id"), 7},
                          {QStringLiteral("app_name"), QStringLiteral("Veskaro")},
                          {QStringLiteral("logo"), picture},
                          {QStringLiteral("detail_logo"), picture},
                          {QStringLiteral("background_image"), picture},
                          {QStringLiteral("left_down_image"), picture},
                          {QStringLiteral("interview"), QStringLiteral("Veskaro 让安装变得简单")}};
    shop.setApiData(QStringLiteral("/app/info/"),
                    QJsonDocument(QJsonObject{{QStringLiteral("list"), QJsonArray{app}}}).toJson(QJsonDocument::Compact));
    // Joins the entries without parsing them, so each must be valid JSON: two give
    // {"list":[{...},{...}]}, none gives {"list":[]}.
    shop.setApiData(QStringLiteral("/version/info/"), "{\"list\":[" + versions.join(',') + "]}");
}

void ShopWindowFixture::serveOrders(bool isPay, int orderDelayMs)
{
    const QByteArray code = qrDataUrl;
    // Kept in a member, not captured, so that setOrderDelay() also changes the replies of a
    // handler already registered; isPay and code are copies, fixed until the next call.
    orderDelay = orderDelayMs;
    shop.setHandler(QStringLiteral("/api/soft/order/wxchat_url/"), [this, isPay, code](const FakeShopServer::Request& request) {
        const QJsonObject asked = QJsonDocument::fromJson(request.body).object();
        // A request that names an order gets the same number back, and one without the field gets
        // a new one. With nextOrder at 3, a new order becomes VK-3 and the one after it VK-4,
        // while a request for VK-1 stays VK-1.
        QString number = asked.value(QStringLiteral("order_no")).toString();
        if (!asked.contains(QStringLiteral("order_no")))
            number = QStringLiteral("VK-%1").arg(nextOrder++);
        return jsonReply(envelope({{QStringLiteral("order_no"), number},
                                   {QStringLiteral("is_pay"), isPay},
                                   {QStringLiteral("qrcode"), QString::fromLatin1(code)}}),
                         orderDelay.load());
    });
    // A fixed reply: the same code picture, without an order number or the order delay.
    shop.setApiData(QStringLiteral("/order/ali_url/"),
                    QJsonDocument(QJsonObject{{QStringLiteral("qrcode"), QString::fromLatin1(code)}}).toJson(QJsonDocument::Compact));
}

void ShopWindowFixture::setOrderDelay(int ms)
{
    orderDelay = ms;
}

// The status is decided when the request is handled, not when the delayed reply leaves: an order
// marked paid during delayMs is reported as paid only by the next poll.
void ShopWindowFixture::servePayStatus(int delayMs)
{
    shop.setHandler(QStringLiteral("/api/soft/order/pay_status/"), [this, delayMs](const FakeShopServer::Request& request) {
        const QString number = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("order_no")).toString();
        QJsonObject data{{QStringLiteral("status"), 1}};
        {
            // Shared with markPaid() and polls(). Taking the time inside the lock keeps the
            // recorded polls in time order; the braces release it before the reply is built.
            std::lock_guard<std::mutex> lock(pollMutex);
            recordedPolls.append({number, clock.elapsed()});
            if (paidOrders.contains(number))
                data = {{QStringLiteral("status"), 2}, {QStringLiteral("update_time"), paidOrders.value(number)}};
        }
        return jsonReply(envelope(data), delayMs);
    });
}

void ShopWindowFixture::markPaid(const QString& orderNo, const QString& updateTime)
{
    std::lock_guard<std::mutex> lock(pollMutex);
    paidOrders.insert(orderNo, updateTime);
}

// Returns a copy made under the lock, so a caller can walk it while further polls arrive.
QList<ShopWindowFixture::Poll> ShopWindowFixture::polls() const
{
    std::lock_guard<std::mutex> lock(pollMutex);
    return recordedPolls;
}

int ShopWindowFixture::pollCount(const QString& orderNo) const
{
    int n = 0;
    for (const Poll& poll : polls())
        n += poll.orderNo == orderNo ? 1 : 0;
    return n;
}

qint64 ShopWindowFixture::elapsedMs() const
{
    return clock.elapsed();
}

// A repeated call builds the new window before reset() deletes the old one. With expectedVersions
// 0 it returns without waiting for the catalogue; a missed exposure or missing versions only give
// a warning.
MainWindow& ShopWindowFixture::openWindow(int expectedVersions)
{
    mainWindow.reset(new MainWindow);
    mainWindow->show();
    if (!QTest::qWaitForWindowExposed(mainWindow.get()))
        qWarning("main window was not exposed");
    if (expectedVersions > 0) {
        auto* choice = child<QComboBox>("comboBox");
        // The caller's checks fail on their own if the versions never come.
        if (!QTest::qWaitFor([choice, expectedVersions] { return choice->count() >= expectedVersions; }, 5000))
            qWarning("versions did not arrive");
    }
    return *mainWindow;
}

MainWindow& ShopWindowFixture::window()
{
    Q_ASSERT(mainWindow);
    return *mainWindow;
}

HttpClient* ShopWindowFixture::httpClient()
{
    return window().findChild<HttpClient*>();
}

void ShopWindowFixture::buy(const QString& mobileNumber)
{
    auto* field = child<QLineEdit>("lineEdit");
    // Typed keys add to what the field holds, so a number from an earlier purchase is removed
    // first.
    field->clear();
    QTest::keyClicks(field, mobileNumber);
    QTest::mouseClick(child<QPushButton>("pushButton"), Qt::LeftButton);
}

bool ShopWindowFixture::buyUntilPaymentPage(const QString& mobileNumber, int timeoutMs)
{
    buy(mobileNumber);
    return QTest::qWaitFor([this] { return paymentPageShown(); }, timeoutMs);
}

bool ShopWindowFixture::paymentPageShown()
{
    // Testing both pages rules out a moment in which the two are visible together.
    return child<QGroupBox>("groupBox_order")->isVisible() && !child<QGroupBox>("groupBox_index")->isVisible();
}

QLabel* ShopWindowFixture::loadingLabel()
{
    return child<QLabel>("loadingLabel");
}

bool ShopWindowFixture::loadingShown()
{
    QLabel* label = loadingLabel();
    return label && label->isVisible();
}

detailform* ShopWindowFixture::lookupWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* page = qobject_cast<detailform*>(widget))
            return page;
    }
    return nullptr;
}

// page must not be null here. The buttons live in a widget set on column 6 and are told apart by
// their text; a null result means no such table, cell widget or button.
QPushButton* ShopWindowFixture::rowButton(detailform* page, int row, const QString& text)
{
    auto* table = page->findChild<QTableWidget*>(QStringLiteral("tableWidget"));
    QWidget* cell = table ? table->cellWidget(row, 6) : nullptr;
    if (!cell)
        return nullptr;
    for (QPushButton* button : cell->findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// A body that is not a JSON object yields an empty object, so there is still one entry per
// request.
QList<QJsonObject> ShopWindowFixture::requestObjects(const QString& endpoint) const
{
    QList<QJsonObject> objects;
    for (const FakeShopServer::Request& request : shop.apiRequests(endpoint))
        objects.append(QJsonDocument::fromJson(request.body).object());
    return objects;
}
