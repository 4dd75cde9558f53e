#include "PurchaseWalk.h"

#include "PollTicks.h"
#include "TestHelpers.h"

#include "ui/detailform.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <memory>

const QString PurchaseWalk::mobile = QStringLiteral("13800138000");

PurchaseWalk::PurchaseWalk(MainWindow& window, Options options)
    : driver(window)
    , options(std::move(options))
{
}

PurchaseWalk::~PurchaseWalk() = default;

void PurchaseWalk::run()
{
    const std::function<void(PurchaseWalk*)> steps[] = {
        &PurchaseWalk::findWidgets, &PurchaseWalk::waitForCatalogue,  &PurchaseWalk::buy,
        &PurchaseWalk::pay,         &PurchaseWalk::waitForCompletion, &PurchaseWalk::download,
        &PurchaseWalk::searchAgain};
    for (const auto& step : steps) {
        step(this);
        if (QTest::currentTestFailed())
            return;
    }
}

QString PurchaseWalk::loggedOrderNumber(const QStringList& logLines)
{
    const QRegularExpression orderLine(QStringLiteral("order_no = \"(\\d+)\""));
    QString orderNo;
    for (const QString& line : logLines) {
        const QRegularExpressionMatch match = orderLine.match(line);
        if (match.hasMatch())
            orderNo = match.captured(1);
    }
    return orderNo;
}

QString PurchaseWalk::decodeQr(const QPixmap& qrCode, const QString& zbarimg, const QString& scratchFile)
{
    // Enlarged without smoothing so the reader sees crisp modules.
    if (!qrCode.scaled(qrCode.size() * 3, Qt::KeepAspectRatio, Qt::FastTransformation).save(scratchFile))
        return QString();
    QProcess reader;
    reader.start(zbarimg, {QStringLiteral("--quiet"), QStringLiteral("--raw"), scratchFile});
    if (!reader.waitForFinished(10000))
        return QString();
    return QString::fromUtf8(reader.readAllStandardOutput()).trimmed();
}

void PurchaseWalk::expectRefused(MainWindow& window, const TestHelpers::LogCapture& log, const QString& apiBase,
                                 int timeoutMs)
{
    const QString failure = QStringLiteral("[WARNING]urlerror:");
    QVERIFY(WindowDriver::waitForLogLine(log, failure, timeoutMs));
    QCOMPARE(log.count(failure), 1);
    QVERIFY(log.contains(apiBase + QStringLiteral("/app/info/")));

    // Nothing more comes: no retry, no catalogue. Whatever the failure or the
    // next poll tick sent has been answered once no request is under way.
    WindowDriver driver(window);
    QVERIFY(driver.waitForPollTicks(1, 3000));
    QVERIFY(driver.waitForNetworkIdle(timeoutMs));
    QCOMPARE(log.count(failure), 1);
    QVERIFY(driver.versionChoice() && driver.paymentPage());
    QCOMPARE(driver.versionChoice()->count(), 0);
    QVERIFY(!driver.paymentPage()->isVisible());
    QVERIFY(!log.contains(QStringLiteral("[SUCCESS]")));
    QWidget* details = WindowDriver::lookupWindow();
    QVERIFY(!details || !details->isVisible());
}

void PurchaseWalk::findWidgets()
{
    comboBox = driver.versionChoice();
    lineEdit = driver.mobileField();
    buyButton = driver.buyButton();
    productPanel = driver.productPage();
    paymentPanel = driver.paymentPage();
    logo = driver.logo();
    QVERIFY(comboBox && lineEdit && buyButton && productPanel && paymentPanel && logo);
}

// The catalogue and its pictures come from the shop.
void PurchaseWalk::waitForCatalogue()
{
    QTRY_VERIFY_WITH_TIMEOUT(comboBox->count() == 3, options.catalogueTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!logo->pixmap(Qt::ReturnByValue).isNull(), options.catalogueTimeoutMs);
}

// The payment page replaces the products, with a QR code to pay by.
void PurchaseWalk::buy()
{
    QTest::keyClicks(lineEdit, mobile);
    QTest::mouseClick(buyButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(paymentPanel->isVisible(), options.paymentPageTimeoutMs);
    QVERIFY(!productPanel->isVisible());
    // The order form with the code is made for each order.
    QLabel* qrLabel = driver.qrCodeLabel();
    QVERIFY(qrLabel);
    const QPixmap qrCode = qrLabel->pixmap(Qt::ReturnByValue);
    QVERIFY(!qrCode.isNull());
    QVERIFY(options.payUrl);
    options.payUrl(qrCode, url);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(url.contains(QStringLiteral("/pay/")), qPrintable(url));
}

// Paying is opening the pay URL, as the customer's phone would.
void PurchaseWalk::pay()
{
    // Counted from before the payment: a poll sent while it is under way may
    // already find the order paid, and its reply may come first.
    ticksFromPayment.reset(new PollTicks(&driver.window()));
    QNetworkAccessManager browser;
    std::unique_ptr<QNetworkReply> payment(browser.get(QNetworkRequest(QUrl(url))));
    QSignalSpy paid(payment.get(), &QNetworkReply::finished);
    QVERIFY(paid.wait(options.payTimeoutMs));
    QCOMPARE(payment->error(), QNetworkReply::NoError);
}

// The next poll completes the purchase: the lookup window with the paid order,
// and the products again in the main window.
void PurchaseWalk::waitForCompletion()
{
    detailform* page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((page = WindowDriver::lookupWindow()) && page->isVisible(), options.detailsTimeoutMs);
    detailsWindow = page;
    orderTable = WindowDriver::orderTable(page);
    QVERIFY(orderTable);
    QTRY_COMPARE_WITH_TIMEOUT(orderTable->rowCount(), 1, options.rowTimeoutMs);
    ticksToCompletion = ticksFromPayment->count();
    QVERIFY(!orderTable->item(0, 0)->text().isEmpty());
    QVERIFY2(url.contains(orderTable->item(0, 0)->text()), qPrintable(url));
    QCOMPARE(orderTable->item(0, 1)->text(), mobile);
    QCOMPARE(orderTable->item(0, 2)->text(), comboBox->itemText(0));
    QVERIFY(!orderTable->item(0, 3)->text().contains(QLatin1Char('T')));
    QCOMPARE(orderTable->item(0, 5)->text(), QStringLiteral("已支付"));
    QVERIFY(productPanel->isVisible());
    if (options.afterCompletion)
        options.afterCompletion(*this);
}

// The download button hands the shop's link to the browser.
void PurchaseWalk::download()
{
    if (!options.openedUrls)
        return;
    QWidget* cell = orderTable->cellWidget(0, 6);
    QVERIFY(cell);
    auto* button = cell->findChildren<QPushButton*>().value(0);
    QVERIFY(button && button->isEnabled());
    button->click();
    const QList<QUrl> opened = options.openedUrls();
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first().scheme(), options.downloadScheme);
}

// The order is found again by mobile number, with the shop's own status text.
void PurchaseWalk::searchAgain()
{
    if (!options.openedUrls)
        return;
    auto* page = static_cast<detailform*>(detailsWindow);
    QLineEdit* search = WindowDriver::searchField(page);
    QPushButton* searchButton = WindowDriver::searchButton(page);
    QVERIFY(search && searchButton);
    search->setText(mobile);
    orderTable->item(0, 5)->setText(QStringLiteral("stale"));
    searchButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(orderTable->item(0, 5) ? orderTable->item(0, 5)->text() : QString(),
                              QStringLiteral("支付完成"), options.searchTimeoutMs);
    QCOMPARE(orderTable->rowCount(), 1);
}
