// The whole purchase in the Windows client under Wine against the Linux
// stand-in shop on 127.0.0.1, which a CTest fixture starts (Wine cannot start
// a Linux program from inside the test).

#include "api/ShopSettings.h"
#include "ui/MainWindow.h"

#include "support/PurchaseWalk.h"
#include "support/TestHelpers.h"
#include "support/UrlRecorder.h"

#include <QFile>
#include <QTableWidget>
#include <QtTest>

namespace {

QString fixtureValue(const char* name)
{
    QFile file(QStringLiteral(VESKARO_SHOP_FIXTURE_DIR "/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

} // namespace

class tst_PurchaseWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void buyPayAndLookUp();

private:
    QString apiBase;
    UrlRecorder recorder;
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
}

void tst_PurchaseWindows::buyPayAndLookUp()
{
    TestHelpers::LogCapture log;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    PurchaseWalk::Options options;
    options.catalogueTimeoutMs = options.paymentPageTimeoutMs = 15000;
    options.payTimeoutMs = options.detailsTimeoutMs = options.searchTimeoutMs = 10000;
    options.rowTimeoutMs = 5000;
    // The order number as the client logs it; paying is opening the shop's
    // pay page for it, as scanning the QR code would.
    QString orderNo;
    options.payUrl = [&](const QPixmap&, QString& payUrl) {
        orderNo = PurchaseWalk::loggedOrderNumber(log.lines());
        QVERIFY2(!orderNo.isEmpty(), qPrintable(log.lines().join(QLatin1Char('\n'))));
        payUrl =
            apiBase.section(QLatin1Char('/'), 0, 2) + QStringLiteral("/pay/") + orderNo + QStringLiteral("?method=ali");
    };
    options.afterCompletion = [&](const PurchaseWalk& walk) {
        QCOMPARE(walk.table()->item(0, 0)->text(), orderNo);
        QCOMPARE(log.count(QStringLiteral("[SUCCESS]支付成功,订单号为: \"%1\"").arg(orderNo)), 1);
    };
    options.openedUrls = [this] { return recorder.opened(); };
    PurchaseWalk purchase(window, options);
    purchase.run();
    if (purchase.details())
        purchase.details()->hide();
}

QTEST_MAIN(tst_PurchaseWindows)
#include "tst_purchase_windows.moc"
