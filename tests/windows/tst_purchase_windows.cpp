// The whole purchase in the Windows client under Wine against the Linux
// stand-in shop on 127.0.0.1, which a CTest fixture starts (Wine cannot start
// a Linux program from inside the test).

#include "api/ShopSettings.h"
#include "ui/MainWindow.h"

#include "support/TestHelpers.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

#include <memory>

namespace {

QString fixtureValue(const char* name)
{
    QFile file(QStringLiteral(VESKARO_SHOP_FIXTURE_DIR "/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

QWidget* topLevelOfClass(const char* className)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits(className))
            return widget;
    }
    return nullptr;
}

} // namespace

class BrowserRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

class tst_PurchaseWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void buyPayAndLookUp();

private:
    QString apiBase;
    BrowserRecorder recorder;
};

void tst_PurchaseWindows::initTestCase()
{
    apiBase = fixtureValue("api-base");
    const QString beaconUrl = fixtureValue("beacon-url");
    QVERIFY2(apiBase.startsWith(QStringLiteral("http://127.0.0.1:")), qPrintable(apiBase));
    QVERIFY(!beaconUrl.isEmpty());
    qputenv("VESKARO_API_BASE_URL", apiBase.toUtf8());
    qputenv("VESKARO_BEACON_URL", beaconUrl.toUtf8());
    ShopSettings::reload();
    for (const char* scheme : {"http", "https", "file"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "open");
}

void tst_PurchaseWindows::cleanupTestCase()
{
    for (const char* scheme : {"http", "https", "file"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void tst_PurchaseWindows::buyPayAndLookUp()
{
    TestHelpers::LogCapture log;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto* comboBox = window.findChild<QComboBox*>(QStringLiteral("comboBox"));
    auto* lineEdit = window.findChild<QLineEdit*>(QStringLiteral("lineEdit"));
    auto* buyButton = window.findChild<QPushButton*>(QStringLiteral("pushButton"));
    auto* productPanel = window.findChild<QGroupBox*>(QStringLiteral("groupBox_index"));
    auto* paymentPanel = window.findChild<QGroupBox*>(QStringLiteral("groupBox_order"));
    auto* logo = window.findChild<QLabel*>(QStringLiteral("logo"));
    QVERIFY(comboBox && lineEdit && buyButton && productPanel && paymentPanel && logo);

    // The catalogue and its pictures come from the Linux shop.
    QTRY_VERIFY_WITH_TIMEOUT(comboBox->count() == 3, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!logo->pixmap(Qt::ReturnByValue).isNull(), 15000);

    QTest::keyClicks(lineEdit, QStringLiteral("13800138000"));
    QTest::mouseClick(buyButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(paymentPanel->isVisible(), 15000);
    QVERIFY(!productPanel->isVisible());
    auto* qrLabel = window.findChild<QLabel*>(QStringLiteral("lbl_qrcode"));
    QVERIFY(qrLabel && !qrLabel->pixmap(Qt::ReturnByValue).isNull());

    // The order number as the client logs it; paying is opening the shop's
    // pay page for it, as scanning the QR code would.
    const QRegularExpression orderLine(QStringLiteral("order_no = \"(\\d+)\""));
    QString orderNo;
    for (const QString& line : log.lines()) {
        const QRegularExpressionMatch match = orderLine.match(line);
        if (match.hasMatch())
            orderNo = match.captured(1);
    }
    QVERIFY2(!orderNo.isEmpty(), qPrintable(log.lines().join(QLatin1Char('\n'))));
    QNetworkAccessManager browser;
    const QUrl payUrl(apiBase.section(QLatin1Char('/'), 0, 2) + QStringLiteral("/pay/") + orderNo
                      + QStringLiteral("?method=ali"));
    std::unique_ptr<QNetworkReply> payment(browser.get(QNetworkRequest(payUrl)));
    QSignalSpy paid(payment.get(), &QNetworkReply::finished);
    QVERIFY(paid.wait(10000));
    QCOMPARE(payment->error(), QNetworkReply::NoError);

    // The next poll completes the purchase: the lookup window with the paid order.
    QWidget* details = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((details = topLevelOfClass("detailform")) && details->isVisible(), 10000);
    auto* table = details->findChild<QTableWidget*>(QStringLiteral("tableWidget"));
    QVERIFY(table);
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 1, 5000);
    QCOMPARE(table->item(0, 0)->text(), orderNo);
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("13800138000"));
    QCOMPARE(table->item(0, 2)->text(), comboBox->itemText(0));
    QCOMPARE(table->item(0, 5)->text(), QStringLiteral("已支付"));
    QVERIFY(productPanel->isVisible());
    QCOMPARE(log.count(QStringLiteral("[SUCCESS]支付成功,订单号为: \"%1\"").arg(orderNo)), 1);

    auto* download = table->cellWidget(0, 6)->findChildren<QPushButton*>().value(0);
    QVERIFY(download && download->isEnabled());
    download->click();
    QCOMPARE(recorder.opened.size(), 1);
    QCOMPARE(recorder.opened.first().scheme(), QStringLiteral("http"));

    // Found again by mobile number, with the shop's own status text.
    auto* search = details->findChild<QLineEdit*>(QStringLiteral("lineEdit_Search"));
    auto* searchButton = details->findChild<QPushButton*>(QStringLiteral("btn_Search"));
    QVERIFY(search && searchButton);
    search->setText(QStringLiteral("13800138000"));
    table->item(0, 5)->setText(QStringLiteral("stale"));
    searchButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(table->item(0, 5) ? table->item(0, 5)->text() : QString(),
                              QStringLiteral("支付完成"), 10000);
    QCOMPARE(table->rowCount(), 1);
    details->hide();
}

QTEST_MAIN(tst_PurchaseWindows)
#include "tst_purchase_windows.moc"
