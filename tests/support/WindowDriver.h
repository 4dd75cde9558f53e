#pragma once

#include "support/FakeShopServer.h"
#include "ui/MainWindow.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <Qt>

#include <functional>
#include <memory>

class HttpClient;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QWidget;
class detailform;

namespace TestHelpers {
class LogCapture;
}

// Drives the store front's windows the way a buyer does: finds controls by
// their object names, sends real key and mouse events, and waits for what the
// window shows, what it logs or what reaches the shop. Every wait runs the
// event loop and ends as soon as its condition holds, or after a bounded time.
//
// Built without a window, it owns one main window against its own fake shop on
// 127.0.0.1: the settings point at the fake server before the window (and its
// HTTP client) is built, and leftover lookup windows (made without parent) are
// deleted with the driver so tests never see each other's windows. Built on a
// window, it only drives that window; the shop is whatever the settings name.
// The sources are split (WindowDriverShop.cpp, WindowDriverInput.cpp) so that a
// program which only watches a window links neither the fake shop nor QtTest.
class WindowDriver
{
public:
    // A status poll the shop received (atMs: since the driver's shop started).
    using Poll = FakeShopServer::Poll;

    WindowDriver();
    // The fake shop speaks HTTPS with this identity.
    explicit WindowDriver(const FakeShopServer::TlsIdentity& tls);
    // Drives a window someone else built; starts no shop and changes no settings.
    explicit WindowDriver(MainWindow& window);
    ~WindowDriver();
    WindowDriver(const WindowDriver&) = delete;
    WindowDriver& operator=(const WindowDriver&) = delete;

    // ---- the fake shop (only for a driver that owns its window)

    FakeShopServer& server();

    static QString supportChatUrl();
    // One "/version/info/" list entry.
    static QByteArray version(int id, const QString& name, const QString& price,
                              const QString& coupon = QStringLiteral("0.00"),
                              const QString& downloadLink = QStringLiteral("https://dl.veskaro.test/setup.exe"));
    // Answers "/app/info/" with one entry (id 7, pictures as data URLs) and
    // "/version/info/" with the given entries.
    void serveCatalogue(const QList<QByteArray>& versions);

    // Order endpoints, played by the server's order side (FakeShopServer::serveOrders):
    // each new order gets the next number of "VK-1", "VK-2", ...; the WeChat Pay
    // and Alipay codes are 300 x 300 PNG data URLs.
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

    // Request bodies sent to an API endpoint, parsed.
    QList<QJsonObject> requestObjects(const QString& endpoint) const;
    // Waits until at least count requests reached the API endpoint ("/app/info/").
    bool waitForRequests(const QString& endpoint, int count = 1, int timeoutMs = 5000);

    // ---- the main window

    // Builds and shows the window; with a catalogue served, waits for the versions.
    MainWindow& openWindow(int expectedVersions = 0);
    MainWindow& window();
    HttpClient* httpClient();

    template <typename T>
    T* child(const char* name)
    {
        return childOf<T>(&window(), name);
    }
    // A control of any window by object name (the lookup window's, a dialog's).
    template <typename T>
    static T* childOf(QWidget* parent, const char* name)
    {
        return parent ? parent->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }

    QComboBox* versionChoice();
    QLineEdit* mobileField();
    QPushButton* buyButton();
    QGroupBox* productPage();
    QGroupBox* paymentPage();
    QLabel* logo();
    QLabel* qrCodeLabel();
    QPushButton* myOrdersButton();
    // A button of the main window by its object name, for steps that name the
    // button they press ("btn_return", "btn_wxpay").
    QPushButton* button(const QString& objectName);

    // Versions in the choice, logo, small picture and background all in place.
    bool catalogueLoaded();
    // Bytes of the decoded pictures on screen: width x height x 4 of every
    // label picture and of the background texture.
    qint64 shownPictureBytes();

    // Types a mobile number the way a user would and presses "立即激活".
    void buy(const QString& mobileNumber);
    // Buys and waits until the payment page is on screen.
    bool buyUntilPaymentPage(const QString& mobileNumber, int timeoutMs = 5000);
    // Fills in the number (no key events: for measurements that repeat it),
    // picks the first version and buys once the button is free again; returns
    // the new order's number once the payment page shows it, "" on time-out.
    QString buyOrder(const QString& mobileNumber, int timeoutMs);
    bool paymentPageShown();
    bool loadingShown();
    QLabel* loadingLabel();

    // ---- the order lookup window

    // The order lookup window, if the main window has created one.
    static detailform* lookupWindow();
    static QPushButton* rowButton(detailform* page, int row, const QString& text);
    static QTableWidget* orderTable(QWidget* page);
    static QLineEdit* searchField(QWidget* page);
    static QPushButton* searchButton(QWidget* page);
    // Types the text into the search field and clicks "搜索".
    static void search(QWidget* page, const QString& text);
    // Rows of the lookup window's order table; -1 while there is no lookup window.
    static int lookupRowCount();
    // Whether the lookup window is visible with exactly this order as its only row.
    static bool lookupShowsOnly(const QString& orderNo);

    // ---- keys, as a keyboard user presses them: through the window system to
    // the active window, which hands them to the control with focus

    // The window keys go to: the active modal dialog, else the active window.
    static QWidget* keyWindow();
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    static void type(const QString& text);
    // The control with keyboard focus: its object name, or its accessible name when
    // it has none (the order rows' buttons); "" when nothing has focus.
    static QString focusName();
    // Tabs until the named control has focus; false after maxSteps presses.
    static bool tabTo(const QString& objectName, int maxSteps = 12);
    // A button of a dialog by its text.
    static QPushButton* buttonWithText(QWidget* dialog, const QString& text);

    // ---- waits

    // Runs the event loop (sleeping, not spinning) until the condition holds,
    // checking every stepMs; false when timeoutMs passed first.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs, int stepMs = 5);
    // Until a line containing text was logged.
    static bool waitForLogLine(const TestHelpers::LogCapture& log, const QString& text, int timeoutMs = 5000);
    // Until the window's own pay-status poll timer has fired count more times,
    // whether or not a tick sends anything: "nothing happened by the next tick".
    bool waitForPollTicks(int count = 1, int timeoutMs = 5000);
    // Requests of the window's HTTP client under way now, all or those whose
    // URL path ends with path.
    int requestsUnderWay(const QString& path = QString());
    // The same for any HTTP client (or other owner of network replies).
    static int requestsUnderWayIn(const QObject* owner, const QString& path = QString());
    // Until no request of the window's HTTP client is under way (polls, the
    // beacon), or none whose URL path ends with path.
    bool waitForNetworkIdle(int timeoutMs = 5000, const QString& path = QString());
    // Until the widget has painted once more (it is asked to repaint first).
    static bool waitForPaint(QWidget* widget, int timeoutMs = 5000);
    // Runs the event loop for ms milliseconds: a measured period, not a wait.
    static void idle(int ms);

private:
    // Deleted through a function of the fake-shop source, which only drivers
    // with a shop link.
    std::unique_ptr<FakeShopServer, void (*)(FakeShopServer*)> shop{nullptr, nullptr};
    std::unique_ptr<MainWindow> ownWindow;
    MainWindow* driven = nullptr;
    QElapsedTimer clock;
    QByteArray qrDataUrl;
};
