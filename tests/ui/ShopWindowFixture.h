#pragma once

#include "support/FakeShopServer.h"
#include "ui/MainWindow.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

class HttpClient;
class QLabel;
class QPushButton;
class QWidget;
class detailform;

// One shop window against its own fake shop on 127.0.0.1. The settings point at
// the fake server before the window (and its HTTP client) is built. Leftover
// top-level windows the main window creates without parent (the order lookup
// window) are deleted with the fixture so tests never see each other's windows.
class ShopWindowFixture
{
public:
    struct Poll
    {
        QString orderNo;
        qint64 atMs = 0; // since the fixture was created
    };

    ShopWindowFixture();
    // The fake shop speaks HTTPS with this identity.
    explicit ShopWindowFixture(const FakeShopServer::TlsIdentity& tls);
    ~ShopWindowFixture();
    ShopWindowFixture(const ShopWindowFixture&) = delete;
    ShopWindowFixture& operator=(const ShopWindowFixture&) = delete;

    FakeShopServer& server();

    static QString supportChatUrl();
    // One "/version/info/" list entry.
    static QByteArray version(int id, const QString& name, const QString& price, const QString& coupon = QStringLiteral("0.00"),
                              const QString& downloadLink = QStringLiteral("https://dl.veskaro.test/setup.exe"));
    // Answers "/app/info/" with one entry (id 7, pictures as data URLs) and
    // "/version/info/" with the given entries.
    void serveCatalogue(const QList<QByteArray>& versions);

    // Order endpoints: each new order gets the next number of "VK-1", "VK-2", ...;
    // the WeChat Pay and Alipay codes are 300 x 300 PNG data URLs.
    void serveOrders(bool isPay = false, int orderDelayMs = 0);
    // Delay of the new-order replies from now on.
    void setOrderDelay(int ms);
    // "/order/pay_status/": status 2 with updateTime for paid numbers, 1 otherwise;
    // every request is recorded with its arrival time.
    void servePayStatus(int delayMs = 0);
    void markPaid(const QString& orderNo, const QString& updateTime = QStringLiteral("2024-05-01T10:20:30"));
    QList<Poll> polls() const;
    int pollCount(const QString& orderNo) const;
    qint64 elapsedMs() const;

    // Builds and shows the window; with a catalogue served, waits for the versions.
    MainWindow& openWindow(int expectedVersions = 0);
    MainWindow& window();
    HttpClient* httpClient();

    template <typename T>
    T* child(const char* name)
    {
        return window().findChild<T*>(QString::fromLatin1(name));
    }

    // Types a mobile number the way a user would and presses "立即激活".
    void buy(const QString& mobileNumber);
    // Buys and waits until the payment page is on screen.
    bool buyUntilPaymentPage(const QString& mobileNumber, int timeoutMs = 5000);
    bool paymentPageShown();
    bool loadingShown();
    QLabel* loadingLabel();

    // The order lookup window, if the main window has created one.
    static detailform* lookupWindow();
    static QPushButton* rowButton(detailform* page, int row, const QString& text);

    // Request bodies sent to an API endpoint, parsed.
    QList<QJsonObject> requestObjects(const QString& endpoint) const;

private:
    FakeShopServer shop;
    std::unique_ptr<MainWindow> mainWindow;
    QElapsedTimer clock;
    QByteArray qrDataUrl;
    std::atomic<int> nextOrder{1};
    std::atomic<int> orderDelay{0};
    mutable std::mutex pollMutex;
    QList<Poll> recordedPolls;
    QMap<QString, QString> paidOrders;
};

