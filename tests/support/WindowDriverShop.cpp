// The driver's own window against its own fake shop, and the shop's replies.
// Apart from the rest so that a program which only drives a window it built
// itself (the start-up benchmark) links no HTTP server.

#include "support/WindowDriver.h"

#include "api/ShopSettings.h"
#include "support/ShopReplies.h"
#include "support/TestHelpers.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

FakeShopServer::Reply jsonReply(const QByteArray& body)
{
    FakeShopServer::Reply reply;
    reply.body = body;
    return reply;
}

void deleteShop(FakeShopServer* shop)
{
    delete shop;
}

} // namespace

WindowDriver::WindowDriver()
    : WindowDriver(FakeShopServer::TlsIdentity())
{
}

// The shop must exist before its addresses can be put into the environment, and reload() follows
// so that the settings pick them up before openWindow() builds a window. The environment belongs
// to the whole process, so the driver built last decides which shop a new window uses.
WindowDriver::WindowDriver(const FakeShopServer::TlsIdentity& tls)
    : shop(new FakeShopServer(tls), &deleteShop)
{
    clock.start();
    qrDataUrl = TestHelpers::pngDataUrl(QSize(300, 300)).toLatin1();
    qputenv("VESKARO_API_BASE_URL", shop->apiBaseUrl().toUtf8());
    qputenv("VESKARO_BEACON_URL", shop->beaconUrl().toUtf8());
    qputenv("VESKARO_SUPPORT_CHAT_URL", supportChatUrl().toUtf8());
    ShopSettings::reload();
    // Closing the main window is part of the coupon tests; it must not end the run.
    QApplication::setQuitOnLastWindowClosed(false);

    shop->setReply(QStringLiteral("/hc"), jsonReply(ShopReplies::envelope(QJsonObject())));
}

QString WindowDriver::supportChatUrl()
{
    return QStringLiteral("https://chat.veskaro.test/support?channel=7");
}

QByteArray WindowDriver::version(int id, const QString& name, const QString& price, const QString& coupon,
                                 const QString& downloadLink)
{
    return compact(ShopReplies::version(id, name, price, coupon, downloadLink, true));
}

void WindowDriver::serveCatalogue(const QList<QByteArray>& versions)
{
    // The client fetches pictures over http(s) alone; the shop serves them.
    FakeShopServer::Reply png;
    png.body = TestHelpers::pictureBytes(QSize(120, 60));
    png.contentType = "image/png";
    server().setReply(QStringLiteral("/pics/catalogue.png"), png);
    const QString picture = server().url(QStringLiteral("/pics/catalogue.png"));
    server().setApiReply(QStringLiteral("/app/info/"), ShopReplies::listReply({ShopReplies::app(7, picture)}));
    // version() hands out text, so each entry is parsed back into an object; text that is not a
    // JSON object would become an empty entry.
    QJsonArray entries;
    for (const QByteArray& version : versions)
        entries.append(QJsonDocument::fromJson(version).object());
    server().setApiReply(QStringLiteral("/version/info/"), ShopReplies::listReply(entries));
}

// WeChat Pay and Alipay get the same code picture, made once in the constructor.
void WindowDriver::serveOrders(bool isPay, int orderDelayMs)
{
    const QString code = QString::fromLatin1(qrDataUrl);
    server().serveOrders(code, isPay, orderDelayMs);
    server().setApiReply(QStringLiteral("/order/ali_url/"), ShopReplies::envelope(ShopReplies::qrCode(code)));
}

void WindowDriver::setOrderDelay(int ms)
{
    server().setOrderDelay(ms);
}

void WindowDriver::servePayStatus(int delayMs)
{
    server().servePayStatus(delayMs);
}

void WindowDriver::markPaid(const QString& orderNo, const QString& updateTime)
{
    server().markPaid(orderNo, updateTime);
}

QList<WindowDriver::Poll> WindowDriver::polls() const
{
    // Reads shop directly because server() is not const.
    Q_ASSERT(shop);
    return shop->polls();
}

// Compares whole numbers: after polls for VK-1, VK-2 and VK-1, asking for VK-1 gives 2, and a poll
// for VK-10 would not add to it.
int WindowDriver::pollCount(const QString& orderNo) const
{
    int n = 0;
    for (const Poll& poll : polls())
        n += poll.orderNo == orderNo ? 1 : 0;
    return n;
}

// Gives one object per request, in the order of apiRequests(); a body that is not a JSON object
// becomes an empty one, so the counts still agree.
QList<QJsonObject> WindowDriver::requestObjects(const QString& endpoint) const
{
    Q_ASSERT(shop);
    QList<QJsonObject> objects;
    for (const FakeShopServer::Request& request : shop->apiRequests(endpoint))
        objects.append(QJsonDocument::fromJson(request.body).object());
    return objects;
}

// Requests recorded before the call count too: with one already there, count 2 waits for one more.
bool WindowDriver::waitForRequests(const QString& endpoint, int count, int timeoutMs)
{
    return waitFor([this, endpoint, count] { return server().apiRequests(endpoint).size() >= count; }, timeoutMs);
}

// A second call replaces the window: the new one is built first, then reset() deletes the old.
// driven must be set before versionChoice() below, which finds its control through window(). A
// window that is not exposed or versions that do not arrive only cause a warning.
MainWindow& WindowDriver::openWindow(int expectedVersions)
{
    Q_ASSERT(shop);
    ownWindow.reset(new MainWindow);
    driven = ownWindow.get();
    driven->show();
    if (!QTest::qWaitForWindowExposed(driven))
        qWarning("main window was not exposed");
    if (expectedVersions > 0) {
        QComboBox* choice = versionChoice();
        // The caller's checks fail on their own if the versions never come.
        if (!waitFor([choice, expectedVersions] { return choice->count() >= expectedVersions; }, 5000))
            qWarning("versions did not arrive");
    }
    return *driven;
}
