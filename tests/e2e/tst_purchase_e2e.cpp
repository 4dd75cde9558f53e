// A whole purchase: the real main window, in-process, against the real shop
// process on free loopback ports with a database of its own.

#include "LocalShop.h"

#include "ui/MainWindow.h"

#include "support/PurchaseWalk.h"
#include "support/UrlRecorder.h"
#include "support/WindowDriver.h"

#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class tst_PurchaseE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void buyPayAndLookUp();

private:
    QTemporaryDir dataDir;
    std::unique_ptr<LocalShop> shop;
    UrlRecorder recorder;
};

void tst_PurchaseE2e::initTestCase()
{
    QVERIFY(dataDir.isValid());
    shop = std::make_unique<LocalShop>(dataDir.path());
    QVERIFY2(shop->listening(), qPrintable(shop->output()));
    shop->use();
}

void tst_PurchaseE2e::cleanupTestCase()
{
    shop.reset();
}

void tst_PurchaseE2e::buyPayAndLookUp()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    PurchaseWalk::Options options;
    // The QR code leads to the shop's own pay URL; nothing is paid before.
    options.payUrl = [this](const QPixmap& qrCode, QString& payUrl) {
        payUrl =
            PurchaseWalk::decodeQr(qrCode, QStringLiteral(VESKARO_ZBARIMG), dataDir.filePath(QStringLiteral("qr.png")));
        QVERIFY2(payUrl.startsWith(shop->apiBase.section(QLatin1Char('/'), 0, 2) + QStringLiteral("/pay/")),
                 qPrintable(payUrl));
        QCOMPARE(shop->count("beacon_events"), 0);
    };
    options.afterCompletion = [this](const PurchaseWalk& walk) {
        // The first poll after paying completes the purchase: at most one
        // tick while the payment is under way, the one whose poll finds it
        // paid, and on a busy machine one more before that poll's replies are
        // all in. (The fault table holds the exact poll against a fake shop.)
        QVERIFY2(walk.completionTicks() <= 3, qPrintable(QString::number(walk.completionTicks())));
        QTRY_COMPARE_WITH_TIMEOUT(shop->count("beacon_events"), 1, 3000);
        // No second completion from polls still under way or from the next
        // tick; a tick that rightly sends nothing leaves no event to wait for,
        // so the check watches for the second beacon over one poll interval.
        QVERIFY(!WindowDriver::waitFor([this] { return shop->count("beacon_events") > 1; }, 2500, 50));
        QCOMPARE(shop->count("beacon_events"), 1);
        QCOMPARE(walk.table()->rowCount(), 1);
    };
    options.openedUrls = [this] { return recorder.opened(); };
    PurchaseWalk purchase(window, options);
    purchase.run();
    if (purchase.details())
        purchase.details()->hide();
}

QTEST_MAIN(tst_PurchaseE2e)
#include "tst_purchase_e2e.moc"
