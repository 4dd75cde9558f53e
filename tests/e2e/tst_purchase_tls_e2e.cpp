// A whole purchase over HTTPS: the real main window, in-process, against the
// real shop process serving both listeners with a certificate from an
// authority made by this test. The authority is trusted through the process's
// default TLS configuration (what an unpinned client uses); the shop is then
// started again with certificates the client must refuse.

#include "LocalShop.h"

#include "ui/MainWindow.h"

#include "support/PurchaseWalk.h"
#include "support/TestCertificates.h"
#include "support/TestHelpers.h"
#include "support/UrlRecorder.h"

#include <QApplication>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int TimeoutMs = 15000;

} // namespace

class tst_PurchaseTlsE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void buyAndPay();
    void refused_data();
    void refused();

private:
    QTemporaryDir dir;
    UrlRecorder recorder; // links the window hands to the browser go nowhere
};

void tst_PurchaseTlsE2e::initTestCase()
{
    QVERIFY(dir.isValid());
    const TestCertificates::Identity authority = TestCertificates::authority(QStringLiteral("Veskaro test authority"));
    const TestCertificates::Identity stranger = TestCertificates::authority(QStringLiteral("Unknown test authority"));
    const QStringList localhost{QStringLiteral("127.0.0.1")};
    TestCertificates::write(TestCertificates::issue(authority, localhost), dir.path(), QStringLiteral("trusted"));
    TestCertificates::write(TestCertificates::issue(stranger, localhost), dir.path(), QStringLiteral("unknown-issuer"));
    TestCertificates::write(TestCertificates::issue(authority, {QStringLiteral("shop.veskaro.test")}), dir.path(),
                            QStringLiteral("wrong-host"));
    TestCertificates::write(TestCertificates::issue(authority, localhost, -30, -1), dir.path(),
                            QStringLiteral("expired"));
    TestCertificates::write(TestCertificates::issue(authority, localhost, 1, 30), dir.path(),
                            QStringLiteral("not-yet-valid"));
    TestCertificates::write(TestCertificates::selfSigned(localhost), dir.path(), QStringLiteral("self-signed"));
    // Too weak for the client's TLS library (Debian's OpenSSL: security level
    // 2), though the shop's serves them.
    TestCertificates::Weakness sha1;
    sha1.sha1 = true;
    TestCertificates::write(TestCertificates::issueWeak(authority, localhost, sha1), dir.path(),
                            QStringLiteral("sha1"));
    TestCertificates::Weakness shortKey;
    shortKey.rsaBits = 1024;
    TestCertificates::write(TestCertificates::issueWeak(authority, localhost, shortKey), dir.path(),
                            QStringLiteral("rsa1024"));

    TestCertificates::trust(authority);
    QApplication::setQuitOnLastWindowClosed(false);
}

void tst_PurchaseTlsE2e::buyAndPay()
{
    QTemporaryDir data;
    LocalShop shop(data.path(), dir.filePath(QStringLiteral("trusted.pem")),
                   dir.filePath(QStringLiteral("trusted.key")));
    QVERIFY2(shop.listening(), "the shop did not start over HTTPS");
    shop.use();

    TestHelpers::LogCapture log;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    PurchaseWalk::Options options = PurchaseWalk::Options::waitingUpTo(TimeoutMs);
    // The QR code leads to the shop's own pay page, over HTTPS as well.
    options.payUrl = [&](const QPixmap& qrCode, QString& payUrl) {
        payUrl =
            PurchaseWalk::decodeQr(qrCode, QStringLiteral(VESKARO_ZBARIMG), dir.filePath(QStringLiteral("qr.png")));
        QVERIFY2(payUrl.startsWith(shop.apiBase.section(QLatin1Char('/'), 0, 2) + QStringLiteral("/pay/")),
                 qPrintable(payUrl));
        QCOMPARE(shop.count("beacon_events"), 0);
    };
    options.afterCompletion = [&](const PurchaseWalk&) {
        QTRY_COMPARE_WITH_TIMEOUT(shop.count("beacon_events"), 1, TimeoutMs);
        QVERIFY(log.contains(QStringLiteral("[SUCCESS]支付成功")));
        QCOMPARE(log.count(QStringLiteral("urlerror")), 0);
    };
    PurchaseWalk purchase(window, options);
    purchase.run();
    delete purchase.details();
}

void tst_PurchaseTlsE2e::refused_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::newRow("unknown issuer") << QStringLiteral("unknown-issuer");
    QTest::newRow("wrong host name") << QStringLiteral("wrong-host");
    QTest::newRow("expired certificate") << QStringLiteral("expired");
    QTest::newRow("certificate not yet valid") << QStringLiteral("not-yet-valid");
    QTest::newRow("self-signed server") << QStringLiteral("self-signed");
    QTest::newRow("SHA-1 signature") << QStringLiteral("sha1");
    QTest::newRow("1024-bit RSA key") << QStringLiteral("rsa1024");
}

// The window learns nothing from a shop it cannot verify: one transport
// failure for the catalogue, no order, nothing paid, no beacon.
void tst_PurchaseTlsE2e::refused()
{
    QFETCH(QString, certificate);
    QTemporaryDir data;
    LocalShop shop(data.path(), dir.filePath(certificate + QStringLiteral(".pem")),
                   dir.filePath(certificate + QStringLiteral(".key")));
    QVERIFY2(shop.listening(), "the shop did not start over HTTPS");
    shop.use();

    TestHelpers::LogCapture log;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PurchaseWalk::expectRefused(window, log, shop.apiBase, TimeoutMs);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(shop.count("orders"), 0);
    QCOMPARE(shop.count("beacon_events"), 0);
}

QTEST_MAIN(tst_PurchaseTlsE2e)
#include "tst_purchase_tls_e2e.moc"
