/*
 * Finds the main window's controls by object name, reports what they show, and waits for changes
 * by running the event loop. Main-window lookups go through window(), so the driver must have been
 * given a window or have opened one; the lookup-window functions search the application's
 * top-level widgets instead. The condition waits build on waitFor(), which tests a condition from
 * a repeating timer so that the window keeps working meanwhile.
 */
#include "support/WindowDriver.h"

#include "api/ShopApi.h"
#include "net/HttpClient.h"
#include "support/PollTicks.h"
#include "support/TestHelpers.h"
#include "ui/detailform.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>

namespace {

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

} // namespace

// Leaves shop and ownWindow empty: the window stays the caller's, and the destructor takes the
// null shop as the sign to delete nothing.
WindowDriver::WindowDriver(MainWindow& window)
    : driven(&window)
{
    clock.start();
}

WindowDriver::~WindowDriver()
{
    if (!shop)
        return;
    // The window goes while the shop still runs; the shop is a member and is destroyed only after
    // this body.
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

qint64 WindowDriver::elapsedMs() const
{
    return clock.elapsed();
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

QPushButton* WindowDriver::button(const QString& objectName)
{
    return window().findChild<QPushButton*>(objectName);
}

// A missing part counts as not loaded: each pointer is tested before use, a label without a
// picture gives a null pixmap, and the background counts once its group box fills itself.
bool WindowDriver::catalogueLoaded()
{
    const QComboBox* choice = versionChoice();
    const QLabel* picture = logo();
    const auto* leftDown = child<QLabel>("label_10");
    const auto* background = child<QGroupBox>("groupBox");
    return choice && choice->count() > 0 && picture && !picture->pixmap(Qt::ReturnByValue).isNull() && leftDown
        && !leftDown->pixmap(Qt::ReturnByValue).isNull() && background && background->autoFillBackground();
}

// Adds four bytes per pixel, so a 120 x 60 picture counts 120 * 60 * 4 = 28800. Labels count
// whether visible or not, as findChildren() ignores visibility.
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

// The time-out applies to each of the two waits, so a call can take about twice timeoutMs. An
// empty result covers a button that stays disabled, a reply without an order number and a payment
// page that does not appear.
QString WindowDriver::buyOrder(const QString& mobileNumber, int timeoutMs)
{
    mobileField()->setText(mobileNumber);
    versionChoice()->setCurrentIndex(0);
    // A previous order's reply may still be in flight; wait until the button is free.
    QPushButton* button = buyButton();
    if (!waitFor([button] { return button->isEnabled(); }, timeoutMs))
        return QString();
    QString orderNo;
    // Declared after orderNo and so destroyed before it; its end cuts the connection, and a late
    // reply cannot write to a variable that is gone.
    QObject context;
    // Connected before the click so that the reply cannot be missed. Replies to other requests
    // come through the same signal and are told apart by their tag.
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

// The buttons sit inside a widget placed in column 6, not in table items, hence the search below
// that cell's widget; null when the table, the cell widget or a button with the text is missing.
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

int WindowDriver::lookupRowCount()
{
    const QTableWidget* table = orderTable(lookupWindow());
    return table ? table->rowCount() : -1;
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

QString WindowDriver::focusName()
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return QString();
    return focus->objectName().isEmpty() ? focus->accessibleName() : focus->objectName();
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

// Tests the condition at once, then on each timer tick, and if no tick met it, a last time after
// the loop. With timeoutMs 12 and stepMs 5 that is at about 0, 5 and 10 ms and again at the end.
// The condition runs repeatedly, so it should only look, not change anything.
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
    // The loop is the receiver, so when the condition holds early this timer has nothing left to
    // quit once the loop is gone.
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

bool WindowDriver::waitForPollTicks(int count, int timeoutMs)
{
    const PollTicks ticks(&window());
    // Without a poll timer the result is false at once, with no wait.
    return ticks.timer() && waitFor([&ticks, count] { return ticks.count() >= count; }, timeoutMs);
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

// Counts replies found below the owner in the object tree; finished ones that await deletion are
// skipped by isRunning(). The path is matched from its end, so "/order/pay_status/" also finds
// "/api/soft/order/pay_status/".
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
    // The widget may be deleted while the loop runs; the guarded pointer then turns null, and the
    // filter is not removed from a dead object.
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
    // A precise timer, because a coarse one may be off by up to five percent of the period.
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}
