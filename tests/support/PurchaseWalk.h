#pragma once

#include "support/WindowDriver.h"

#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class MainWindow;
class PollTicks;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QWidget;

namespace TestHelpers {
class LogCapture;
}

// One purchase through the real main window, as a customer makes it: wait
// for the catalogue, type the mobile number, buy, pay through the shop's pay
// page, see the paid order in the lookup window, download, search again.
// The end-to-end tests (Linux and Windows, plain HTTP and HTTPS) differ only
// in time-outs, in how they learn the pay URL and in what they check around
// the walk. Failures are recorded with QtTest; run() stops at the first.
class PurchaseWalk
{
public:
    struct Options
    {
        int catalogueTimeoutMs = 10000;
        int paymentPageTimeoutMs = 10000;
        int payTimeoutMs = 5000;
        int detailsTimeoutMs = 10000;
        int rowTimeoutMs = 5000;
        int searchTimeoutMs = 5000;
        // Sets the URL the customer's phone would open for the order shown;
        // may record failures (the walk then stops).
        std::function<void(const QPixmap& qrCode, QString& payUrl)> payUrl;
        // Runs once the paid order's row is shown, before the download.
        std::function<void(const PurchaseWalk& walk)> afterCompletion;
        // What the browser was handed so far; download and search run only
        // when it is given.
        std::function<QList<QUrl>()> openedUrls;
        QString downloadScheme = QStringLiteral("http");

        // Every step given the same time.
        static Options waitingUpTo(int timeoutMs)
        {
            Options options;
            options.catalogueTimeoutMs = options.paymentPageTimeoutMs = options.payTimeoutMs = timeoutMs;
            options.detailsTimeoutMs = options.rowTimeoutMs = options.searchTimeoutMs = timeoutMs;
            return options;
        }
    };

    static const QString mobile;

    PurchaseWalk(MainWindow& window, Options options);
    ~PurchaseWalk();

    void run();

    QString payUrl() const { return url; }
    QWidget* details() const { return detailsWindow; }
    QTableWidget* table() const { return orderTable; }
    // Ticks of the window's poll timer from just before the pay page was
    // opened until the paid order's row showed (-1 before then).
    int completionTicks() const { return ticksToCompletion; }

    // Two ways to the pay URL: the order number the client logged last (an
    // empty string without one), or the QR code read by zbarimg, enlarged into
    // scratchFile first (an empty string when it reads nothing).
    static QString loggedOrderNumber(const QStringList& logLines);
    static QString decodeQr(const QPixmap& qrCode, const QString& zbarimg, const QString& scratchFile);

    // A window whose shop cannot be verified learns nothing: one transport
    // failure for the catalogue at apiBase, no retry, no order, no payment.
    static void expectRefused(MainWindow& window, const TestHelpers::LogCapture& log, const QString& apiBase,
                              int timeoutMs);

private:
    void findWidgets();
    void waitForCatalogue();
    void buy();
    void pay();
    void waitForCompletion();
    void download();
    void searchAgain();

    WindowDriver driver;
    Options options;
    QComboBox* comboBox = nullptr;
    QLineEdit* lineEdit = nullptr;
    QPushButton* buyButton = nullptr;
    QGroupBox* productPanel = nullptr;
    QGroupBox* paymentPanel = nullptr;
    QLabel* logo = nullptr;
    QString url;
    QWidget* detailsWindow = nullptr;
    QTableWidget* orderTable = nullptr;
    std::unique_ptr<PollTicks> ticksFromPayment;
    int ticksToCompletion = -1;
};
