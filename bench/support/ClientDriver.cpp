/*
 * Finds the window's widgets by object name at each call and keeps no pointers to them. Waiting is
 * done in nested event loops, so the window's timers, painting and network replies go on while a
 * caller is held in waitFor() or idle(). buy() joins the pieces: it fills in the form, waits for
 * the button, clicks, then waits until both a new order number and paymentPageShown() agree. The
 * order window is looked up among the application's top-level widgets, so its two methods need no
 * instance.
 */
#include "ClientDriver.h"

#include "LogCapture.h"

#include "net/HttpClient.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

ClientDriver::ClientDriver(MainWindow* window)
    : window(window)
{
}

bool ClientDriver::waitFor(const std::function<bool()>& condition, int timeoutMs, int stepMs)
{
    // A condition that already holds returns at once, without running any events.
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
    // With the loop as context object, a timeout still pending after an early success is dropped
    // when the loop is destroyed.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    // The last test catches a condition that came true between the final tick and the timeout.
    return met || condition();
}

void ClientDriver::idle(int ms)
{
    QEventLoop loop;
    // A coarse timer may be 5 percent off, which is 100 ms on a 2000 ms wait.
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

bool ClientDriver::catalogueLoaded() const
{
    const auto* combo = window->findChild<QComboBox*>(QStringLiteral("comboBox"));
    const auto* logo = window->findChild<QLabel*>(QStringLiteral("logo"));
    const auto* leftDown = window->findChild<QLabel*>(QStringLiteral("label_10"));
    const auto* background = window->findChild<QGroupBox*>(QStringLiteral("groupBox"));
    return combo && combo->count() > 0 && logo && !logo->pixmap(Qt::ReturnByValue).isNull() && leftDown
        && !leftDown->pixmap(Qt::ReturnByValue).isNull() && background && background->autoFillBackground();
}

qint64 ClientDriver::shownPictureBytes() const
{
    qint64 bytes = 0;
    const auto labels = window->findChildren<QLabel*>();
    for (const QLabel* label : labels) {
        const QPixmap picture = label->pixmap(Qt::ReturnByValue);
        if (!picture.isNull())
            bytes += qint64(picture.width()) * picture.height() * 4;
    }
    if (const auto* background = window->findChild<QGroupBox*>(QStringLiteral("groupBox"))) {
        const QPixmap texture = background->palette().brush(QPalette::Window).texture();
        if (background->autoFillBackground() && !texture.isNull())
            bytes += qint64(texture.width()) * texture.height() * 4;
    }
    return bytes;
}

bool ClientDriver::buy(int timeoutMs)
{
    // Kept to tell the new order's number from one already logged.
    const QString before = LogCapture::lastOrderNo();
    window->findChild<QLineEdit*>(QStringLiteral("lineEdit"))->setText(QStringLiteral("13800138000"));
    window->findChild<QComboBox*>(QStringLiteral("comboBox"))->setCurrentIndex(0);
    // A previous order's reply may still be in flight; wait until the button is free.
    auto* button = window->findChild<QPushButton*>(QStringLiteral("pushButton"));
    if (!waitFor([button] { return button->isEnabled(); }, timeoutMs))
        return false;
    button->click();
    // The timeout applies to each of the two waits, so buy(15000) can take up to 30 seconds.
    // Checking every 1 ms keeps the return close to the page's appearance.
    const bool shown = waitFor(
        [&] { return LogCapture::lastOrderNo() != before && !LogCapture::lastOrderNo().isEmpty() && paymentPageShown(); },
        timeoutMs, 1);
    currentOrder = LogCapture::lastOrderNo();
    return shown;
}

bool ClientDriver::paymentPageShown() const
{
    const auto* page = window->findChild<QGroupBox*>(QStringLiteral("groupBox_order"));
    // Judged relative to the window, so the page counts even while the window itself is hidden.
    return page && page->isVisibleTo(window);
}

HttpClient* ClientDriver::httpClient() const
{
    return window->findChild<HttpClient*>();
}

QWidget* ClientDriver::orderWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Matched by class name through the meta-object, which needs no header of that class.
        if (widget->inherits("detailform"))
            return widget;
    }
    return nullptr;
}

bool ClientDriver::orderWindowShows(const QString& orderNo)
{
    QWidget* form = orderWindow();
    if (!form || !form->isVisible())
        return false;
    const auto* table = form->findChild<QTableWidget*>(QStringLiteral("tableWidget"));
    return table && table->rowCount() == 1 && table->item(0, 0) && table->item(0, 0)->text() == orderNo;
}
