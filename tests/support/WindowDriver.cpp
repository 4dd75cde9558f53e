#include "support/WindowDriver.h"

#include "api/ShopApi.h"
#include "api/ShopSettings.h"
#include "net/HttpClient.h"
#include "support/TestHelpers.h"
#include "ui/detailform.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>
#include <QWindow>

#include <algorithm>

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

// Notes that a widget painted.
class PaintWatch : public QObject
{
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(object, event);
    }
};

// Counts the ticks of the poll timer of one main window. The timer is a member
// without parent: the one QTimer that lives inside the window object itself.
class PollTickWatch : public QObject
{
public:
    explicit PollTickWatch(const MainWindow* window)
        : begin(reinterpret_cast<const char*>(window))
        , end(begin + sizeof(MainWindow))
    {
        // Seen before the timer itself, for every object on the GUI thread.
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~PollTickWatch() override { QCoreApplication::instance()->removeEventFilter(this); }

    int ticks = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Timer)
            return false;
        const auto* timer = qobject_cast<QTimer*>(watched);
        const auto* at = reinterpret_cast<const char*>(watched);
        if (timer && at >= begin && at < end && static_cast<QTimerEvent*>(event)->timerId() == timer->timerId())
            ++ticks;
        return false;
    }

private:
    const char* begin;
    const char* end;
};

} // namespace

WindowDriver::WindowDriver()
    : WindowDriver(FakeShopServer::TlsIdentity())
{
}

WindowDriver::WindowDriver(const FakeShopServer::TlsIdentity& tls)
    : shop(new FakeShopServer(tls))
{
    clock.start();
    qrDataUrl = TestHelpers::pngDataUrl(QSize(300, 300)).toLatin1();
    qputenv("VESKARO_API_BASE_URL", shop->apiBaseUrl().toUtf8());
    qputenv("VESKARO_BEACON_URL", shop->beaconUrl().toUtf8());
    qputenv("VESKARO_SUPPORT_CHAT_URL", supportChatUrl().toUtf8());
    ShopSettings::reload();
    // Closing the main window is part of the coupon tests; it must not end the run.
    QApplication::setQuitOnLastWindowClosed(false);

    shop->setReply(QStringLiteral("/hc"), jsonReply(envelope({})));
}

WindowDriver::WindowDriver(MainWindow& window)
    : driven(&window)
{
    clock.start();
}

WindowDriver::~WindowDriver()
{
    if (!shop)
        return;
    ownWindow.reset();
    // The lookup window has no parent and outlives its main window on purpose.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<detailform*>(widget))
            delete widget;
    }
}

FakeShopServer& WindowDriver::server()
{
    Q_ASSERT(shop);
    return *shop;
}

QString WindowDriver::supportChatUrl()
{
    return QStringLiteral("https://chat.veskaro.test/support?channel=7");
}

QByteArray WindowDriver::version(int id, const QString& name, const QString& price, const QString& coupon,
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

void WindowDriver::serveCatalogue(const QList<QByteArray>& versions)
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
    server().setApiData(QStringLiteral("/app/info/"),
                        QJsonDocument(QJsonObject{{QStringLiteral("list"), QJsonArray{app}}}).toJson(QJsonDocument::Compact));
    server().setApiData(QStringLiteral("/version/info/"), "{\"list\":[" + versions.join(',') + "]}");
}

void WindowDriver::serveOrders(bool isPay, int orderDelayMs)
{
    const QByteArray code = qrDataUrl;
    orderDelay = orderDelayMs;
    server().setHandler(QStringLiteral("/api/soft/order/wxchat_url/"), [this, isPay, code](const FakeShopServer::Request& request) {
        const QJsonObject asked = QJsonDocument::fromJson(request.body).object();
        QString number = asked.value(QStringLiteral("order_no")).toString();
        if (!asked.contains(QStringLiteral("order_no")))
            number = QStringLiteral("VK-%1").arg(nextOrder++);
        return jsonReply(envelope({{QStringLiteral("order_no"), number},
                                   {QStringLiteral("is_pay"), isPay},
                                   {QStringLiteral("qrcode"), QString::fromLatin1(code)}}),
                         orderDelay.load());
    });
    server().setApiData(QStringLiteral("/order/ali_url/"),
                        QJsonDocument(QJsonObject{{QStringLiteral("qrcode"), QString::fromLatin1(code)}}).toJson(QJsonDocument::Compact));
}

void WindowDriver::setOrderDelay(int ms)
{
    orderDelay = ms;
}

void WindowDriver::servePayStatus(int delayMs)
{
    server().setHandler(QStringLiteral("/api/soft/order/pay_status/"), [this, delayMs](const FakeShopServer::Request& request) {
        const QString number = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("order_no")).toString();
        QJsonObject data{{QStringLiteral("status"), 1}};
        {
            std::lock_guard<std::mutex> lock(pollMutex);
            recordedPolls.append({number, clock.elapsed()});
            if (paidOrders.contains(number))
                data = {{QStringLiteral("status"), 2}, {QStringLiteral("update_time"), paidOrders.value(number)}};
        }
        return jsonReply(envelope(data), delayMs);
    });
}

void WindowDriver::markPaid(const QString& orderNo, const QString& updateTime)
{
    std::lock_guard<std::mutex> lock(pollMutex);
    paidOrders.insert(orderNo, updateTime);
}

QList<WindowDriver::Poll> WindowDriver::polls() const
{
    std::lock_guard<std::mutex> lock(pollMutex);
    return recordedPolls;
}

int WindowDriver::pollCount(const QString& orderNo) const
{
    int n = 0;
    for (const Poll& poll : polls())
        n += poll.orderNo == orderNo ? 1 : 0;
    return n;
}

qint64 WindowDriver::elapsedMs() const
{
    return clock.elapsed();
}

QList<QJsonObject> WindowDriver::requestObjects(const QString& endpoint) const
{
    Q_ASSERT(shop);
    QList<QJsonObject> objects;
    for (const FakeShopServer::Request& request : shop->apiRequests(endpoint))
        objects.append(QJsonDocument::fromJson(request.body).object());
    return objects;
}

bool WindowDriver::waitForRequests(const QString& endpoint, int count, int timeoutMs)
{
    return waitFor([this, endpoint, count] { return server().apiRequests(endpoint).size() >= count; }, timeoutMs);
}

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

MainWindow& WindowDriver::window()
{
    Q_ASSERT(driven);
    return *driven;
}

HttpClient* WindowDriver::httpClient()
{
    return window().findChild<HttpClient*>();
}

QComboBox* WindowDriver::versionChoice()
{
    return child<QComboBox>("comboBox");
}

QLineEdit* WindowDriver::mobileField()
{
    return child<QLineEdit>("lineEdit");
}

QPushButton* WindowDriver::buyButton()
{
    return child<QPushButton>("pushButton");
}

QGroupBox* WindowDriver::productPage()
{
    return child<QGroupBox>("groupBox_index");
}

QGroupBox* WindowDriver::paymentPage()
{
    return child<QGroupBox>("groupBox_order");
}

QLabel* WindowDriver::logo()
{
    return child<QLabel>("logo");
}

QLabel* WindowDriver::qrCodeLabel()
{
    return child<QLabel>("lbl_qrcode");
}

QPushButton* WindowDriver::myOrdersButton()
{
    return child<QPushButton>("btn_order");
}

bool WindowDriver::catalogueLoaded()
{
    const QComboBox* choice = versionChoice();
    const QLabel* picture = logo();
    const auto* leftDown = child<QLabel>("label_10");
    const auto* background = child<QGroupBox>("groupBox");
    return choice && choice->count() > 0 && picture && !picture->pixmap(Qt::ReturnByValue).isNull() && leftDown
        && !leftDown->pixmap(Qt::ReturnByValue).isNull() && background && background->autoFillBackground();
}

qint64 WindowDriver::shownPictureBytes()
{
    qint64 bytes = 0;
    const auto labels = window().findChildren<QLabel*>();
    for (const QLabel* label : labels) {
        const QPixmap picture = label->pixmap(Qt::ReturnByValue);
        if (!picture.isNull())
            bytes += qint64(picture.width()) * picture.height() * 4;
    }
    if (const auto* background = child<QGroupBox>("groupBox")) {
        const QPixmap texture = background->palette().brush(QPalette::Window).texture();
        if (background->autoFillBackground() && !texture.isNull())
            bytes += qint64(texture.width()) * texture.height() * 4;
    }
    return bytes;
}

void WindowDriver::buy(const QString& mobileNumber)
{
    QLineEdit* field = mobileField();
    field->clear();
    QTest::keyClicks(field, mobileNumber);
    QTest::mouseClick(buyButton(), Qt::LeftButton);
}

bool WindowDriver::buyUntilPaymentPage(const QString& mobileNumber, int timeoutMs)
{
    buy(mobileNumber);
    return waitFor([this] { return paymentPageShown(); }, timeoutMs);
}

QString WindowDriver::buyOrder(const QString& mobileNumber, int timeoutMs)
{
    mobileField()->setText(mobileNumber);
    versionChoice()->setCurrentIndex(0);
    // A previous order's reply may still be in flight; wait until the button is free.
    QPushButton* button = buyButton();
    if (!waitFor([button] { return button->isEnabled(); }, timeoutMs))
        return QString();
    QString orderNo;
    QObject context;
    QObject::connect(httpClient(), &HttpClient::responseReceived, &context,
                     [&orderNo](const QByteArray& body, const QString& tag) {
                         if (tag == ShopApi::WxChatUrlPath)
                             orderNo = QJsonDocument::fromJson(body)
                                           .object()
                                           .value(QStringLiteral("data"))
                                           .toObject()
                                           .value(QStringLiteral("order_no"))
                                           .toString();
                     });
    button->click();
    if (!waitFor([this, &orderNo] { return !orderNo.isEmpty() && paymentPageShown(); }, timeoutMs, 1))
        return QString();
    return orderNo;
}

bool WindowDriver::paymentPageShown()
{
    return paymentPage()->isVisible() && !productPage()->isVisible();
}

QLabel* WindowDriver::loadingLabel()
{
    return child<QLabel>("loadingLabel");
}

bool WindowDriver::loadingShown()
{
    QLabel* label = loadingLabel();
    return label && label->isVisible();
}

detailform* WindowDriver::lookupWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* page = qobject_cast<detailform*>(widget))
            return page;
    }
    return nullptr;
}

QPushButton* WindowDriver::rowButton(detailform* page, int row, const QString& text)
{
    QTableWidget* table = orderTable(page);
    QWidget* cell = table ? table->cellWidget(row, 6) : nullptr;
    if (!cell)
        return nullptr;
    return buttonWithText(cell, text);
}

QTableWidget* WindowDriver::orderTable(QWidget* page)
{
    return childOf<QTableWidget>(page, "tableWidget");
}

QLineEdit* WindowDriver::searchField(QWidget* page)
{
    return childOf<QLineEdit>(page, "lineEdit_Search");
}

QPushButton* WindowDriver::searchButton(QWidget* page)
{
    return childOf<QPushButton>(page, "btn_Search");
}

void WindowDriver::search(QWidget* page, const QString& text)
{
    QLineEdit* field = searchField(page);
    field->clear();
    QTest::keyClicks(field, text);
    QTest::mouseClick(searchButton(page), Qt::LeftButton);
}

bool WindowDriver::lookupShowsOnly(const QString& orderNo)
{
    detailform* page = lookupWindow();
    if (!page || !page->isVisible())
        return false;
    const QTableWidget* table = orderTable(page);
    return table && table->rowCount() == 1 && table->item(0, 0) && table->item(0, 0)->text() == orderNo;
}

QWidget* WindowDriver::keyWindow()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

void WindowDriver::press(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QWidget* target = keyWindow();
    if (!target || !target->windowHandle()) {
        qWarning("no active window for a key press");
        return;
    }
    QTest::keyClick(target->windowHandle(), key, modifiers);
    QCoreApplication::processEvents();
}

void WindowDriver::type(const QString& text)
{
    for (const QChar c : text) {
        QWidget* target = keyWindow();
        if (!target || !target->windowHandle())
            return;
        QTest::keyClick(target->windowHandle(), c.toLatin1());
    }
    QCoreApplication::processEvents();
}

QString WindowDriver::focusName()
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return QString();
    return focus->objectName().isEmpty() ? focus->accessibleName() : focus->objectName();
}

bool WindowDriver::tabTo(const QString& objectName, int maxSteps)
{
    for (int i = 0; i < maxSteps; ++i) {
        if (focusName() == objectName)
            return true;
        press(Qt::Key_Tab);
    }
    return focusName() == objectName;
}

QPushButton* WindowDriver::buttonWithText(QWidget* dialog, const QString& text)
{
    if (!dialog)
        return nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

bool WindowDriver::waitFor(const std::function<bool()>& condition, int timeoutMs, int stepMs)
{
    if (condition())
        return true;
    QEventLoop loop;
    bool met = false;
    QTimer check;
    check.setInterval(stepMs);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition()) {
            met = true;
            loop.quit();
        }
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    // Deletions posted while waiting happen now, as QTest's own waits do.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return met || condition();
}

bool WindowDriver::waitForLogLine(const TestHelpers::LogCapture& log, const QString& text, int timeoutMs)
{
    return waitFor([&log, &text] { return log.contains(text); }, timeoutMs);
}

bool WindowDriver::waitForReplies(const QString& tag, int count, int timeoutMs)
{
    HttpClient* client = httpClient();
    if (!client)
        return false;
    int seen = 0;
    QObject context;
    QObject::connect(client, &HttpClient::responseReceived, &context,
                     [&seen, &tag](const QByteArray&, const QString& replyTag) { seen += replyTag == tag ? 1 : 0; });
    QObject::connect(client, &HttpClient::errorOccurred, &context,
                     [&seen, &tag](const QString&, const QString& replyTag) { seen += replyTag == tag ? 1 : 0; });
    return waitFor([&seen, count] { return seen >= count; }, timeoutMs);
}

bool WindowDriver::waitForPollTicks(int count, int timeoutMs)
{
    PollTickWatch watch(&window());
    return waitFor([&watch, count] { return watch.ticks >= count; }, timeoutMs);
}

bool WindowDriver::waitForNetworkIdle(int timeoutMs, const QString& path)
{
    // Requests that queued signals are about to post count too.
    QCoreApplication::processEvents();
    return waitFor([this, &path] { return requestsUnderWay(path) == 0; }, timeoutMs);
}

int WindowDriver::requestsUnderWay(const QString& path)
{
    return requestsUnderWayIn(&window(), path);
}

int WindowDriver::requestsUnderWayIn(const QObject* owner, const QString& path)
{
    const auto replies = owner->findChildren<QNetworkReply*>();
    return int(std::count_if(replies.begin(), replies.end(), [&path](QNetworkReply* reply) {
        return reply->isRunning() && reply->url().path().endsWith(path);
    }));
}

bool WindowDriver::waitForPaint(QWidget* widget, int timeoutMs)
{
    PaintWatch watch;
    QPointer<QWidget> watched(widget);
    widget->installEventFilter(&watch);
    widget->update();
    const bool painted = waitFor([&watch] { return watch.painted; }, timeoutMs, 1);
    if (watched)
        watched->removeEventFilter(&watch);
    return painted;
}

void WindowDriver::idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}
