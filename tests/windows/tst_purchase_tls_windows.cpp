// The Windows client over HTTPS under Wine (Qt's Schannel backend, which Wine
// runs on GnuTLS) against the HTTPS shops of tests/windows/wine-tls-fixture.sh
// on 127.0.0.1: one with a certificate from an authority made for this run,
// and one for each defect a client must refuse.
//
// In-process trust does not work under Wine (tst_tls_trust_windows shows why),
// so the authority is trusted the Windows way: in the current user's root
// store of the scratch Wine prefix (scripts/windows makes a fresh one per run;
// Wine adds it without asking, Windows would ask the user). It goes in before
// the first TLS connection: Wine's chain engine keeps the root store it first
// read for the life of the process. What the shops recorded is checked after
// this test by the fixture's "records" step, on the Linux side.

#include "WineTlsShops.h"

#include "api/ShopSettings.h"
#include "net/HttpClient.h"
#include "net/PeerChainCheck.h"
#include "net/TrustedAuthorities.h"
#include "ui/MainWindow.h"

#include "support/PurchaseWalk.h"
#include "support/TestHelpers.h"
#include "support/UrlRecorder.h"
#include "support/WindowDriver.h"

#include <QApplication>
#include <QSslSocket>
#include <QTableWidget>
#include <QtTest>

using namespace WineTlsShops;

Q_DECLARE_METATYPE(QSslError::SslError)

namespace {

constexpr int TimeoutMs = 20000;

void useShop(const Shop& shop)
{
    qputenv("VESKARO_API_BASE_URL", shop.apiBase.toUtf8());
    qputenv("VESKARO_BEACON_URL", shop.beaconUrl.toUtf8());
    ShopSettings::reload();
}

} // namespace

class tst_PurchaseTlsWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void handshake_data();
    void handshake();
    void buyAndPay();
    void refused_data();
    void refused();
    void hostileCertificates_data();
    void hostileCertificates();

private:
    QList<QSslCertificate> authority;
    Shop trusted;
    UrlRecorder browser; // links the window hands to the browser go nowhere
};

void tst_PurchaseTlsWindows::initTestCase()
{
    QVERIFY2(QSslSocket::supportsSsl(), "Qt found no TLS backend");
    QVERIFY(!TrustedAuthorities::pinned());
    authority = WineTlsShops::authority();
    QCOMPARE(authority.size(), 1);
    trusted = shop(QStringLiteral("trusted"));
    QVERIFY2(trusted.valid(), qPrintable(trusted.apiBase));
    QVERIFY(setInRootStore(authority.first(), true));
    QApplication::setQuitOnLastWindowClosed(false);
}

void tst_PurchaseTlsWindows::cleanupTestCase()
{
    QVERIFY(setInRootStore(authority.value(0), false));
}

namespace {

// The shops with a certificate the client must refuse, with the reason
// Schannel gives (through Qt) for each. Schannel, under Wine as on Windows
// for an authority outside the public root programme, accepts a SHA-1
// signature and a 1024-bit RSA key, which Linux's OpenSSL refuses; the
// client's own check (PeerChainCheck) refuses them after the handshake.
struct Refused
{
    const char* row;
    const char* shop;
    QSslError::SslError reason; // NoError: Schannel accepts it
};
const Refused RefusedShops[] = {
    {"unknown issuer", "unknown-issuer", QSslError::UnableToGetIssuerCertificate},
    {"wrong host name", "wrong-host", QSslError::HostNameMismatch},
    {"expired certificate", "expired", QSslError::CertificateExpired},
    {"certificate not yet valid", "not-yet-valid", QSslError::CertificateNotYetValid},
    {"self-signed server", "self-signed", QSslError::SelfSignedCertificate},
    {"SHA-1 signature", "sha1", QSslError::NoError},
    {"1024-bit RSA key", "rsa1024", QSslError::NoError},
};

} // namespace

void tst_PurchaseTlsWindows::handshake_data()
{
    QTest::addColumn<QString>("shopName");
    QTest::addColumn<bool>("pinned");
    QTest::addColumn<QSslError::SslError>("reason");
    QTest::newRow("trusted shop") << QStringLiteral("trusted") << false << QSslError::NoError;
    // A compiled-in list naming the authority: the chain engine finds the root,
    // Qt checks it is one of the pinned.
    QTest::newRow("trusted shop, request pinned to the authority")
        << QStringLiteral("trusted") << true << QSslError::NoError;
    QTest::newRow("unknown issuer, request pinned to the authority")
        << QStringLiteral("unknown-issuer") << true << QSslError::UnableToGetIssuerCertificate;
    for (const Refused& refused : RefusedShops)
        QTest::newRow(refused.row) << QString::fromLatin1(refused.shop) << false << refused.reason;
}

// What Schannel makes of each certificate on its own (a plain request, none
// of the client's checks), and what the client's own check makes of the
// chain Schannel accepted.
void tst_PurchaseTlsWindows::handshake()
{
    QFETCH(QString, shopName);
    QFETCH(bool, pinned);
    QFETCH(QSslError::SslError, reason);
    const Shop target = shop(shopName);
    QVERIFY2(target.valid(), qPrintable(shopName));
    const Outcome outcome = askCatalogue(target, pinned ? authority : QList<QSslCertificate>());
    const bool accepted = reason == QSslError::NoError;
    verifyOutcome(outcome, accepted, reason);
    if (accepted) {
        QVERIFY(!outcome.peerChain.isEmpty());
        const QString weakness = PeerChainCheck::weakness(outcome.peerChain);
        qInfo("client's own check: %s", weakness.isEmpty() ? "passes" : qPrintable(weakness));
        QCOMPARE(weakness.isEmpty(), shopName == QLatin1String("trusted"));
    }
}

// The whole purchase over HTTPS, the pay page included, as an unpinned
// client with the authority in the Windows root store.
void tst_PurchaseTlsWindows::buyAndPay()
{
    useShop(trusted);
    TestHelpers::LogCapture log;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    PurchaseWalk::Options options = PurchaseWalk::Options::waitingUpTo(TimeoutMs);
    // Paying is opening the shop's pay page, as scanning the QR code would.
    QString orderNo;
    options.payUrl = [&](const QPixmap&, QString& payUrl) {
        orderNo = PurchaseWalk::loggedOrderNumber(log.lines());
        QVERIFY2(!orderNo.isEmpty(), qPrintable(log.lines().join(QLatin1Char('\n'))));
        payUrl = trusted.origin() + QStringLiteral("/pay/") + orderNo + QStringLiteral("?method=ali");
    };
    options.afterCompletion = [&](const PurchaseWalk& walk) {
        QCOMPARE(walk.table()->item(0, 0)->text(), orderNo);
        QCOMPARE(log.count(QStringLiteral("[SUCCESS]支付成功,订单号为: \"%1\"").arg(orderNo)), 1);
        QCOMPARE(log.count(QStringLiteral("urlerror")), 0);
        // The beacon goes out after the success; it must have finished before
        // the window goes (the fixture's records step counts it at the shop).
        QVERIFY(WindowDriver(window).waitForNetworkIdle(TimeoutMs));
        QCOMPARE(log.count(QStringLiteral("urlerror")), 0);
    };
    PurchaseWalk purchase(window, options);
    purchase.run();
    delete purchase.details();
}

void tst_PurchaseTlsWindows::refused_data()
{
    QTest::addColumn<QString>("shopName");
    for (const Refused& refused : RefusedShops)
        QTest::newRow(refused.row) << QString::fromLatin1(refused.shop);
}

// A shop the client cannot verify ends like any broken connection: one
// transport failure for the catalogue, then nothing (the fixture's records
// step finds no order and no beacon at it).
void tst_PurchaseTlsWindows::refused()
{
    QFETCH(QString, shopName);
    const Shop target = shop(shopName);
    QVERIFY2(target.valid(), qPrintable(shopName));
    useShop(target);
    TestHelpers::LogCapture log;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PurchaseWalk::expectRefused(window, log, target.apiBase, TimeoutMs);
}

void tst_PurchaseTlsWindows::hostileCertificates_data()
{
    QTest::addColumn<QString>("shopName"); // a certificate of tests/net/hostile-certificates.sh
    QTest::addColumn<bool>("accepted");
    QTest::newRow("RSA-PSS signature over SHA-1") << QStringLiteral("pss-sha1") << false;
    QTest::newRow("RSA-PSS signature over SHA-256") << QStringLiteral("pss-sha256") << true;
    QTest::newRow("1024-bit RSA-PSS key") << QStringLiteral("pss-key-1024") << false;
    QTest::newRow("2048-bit RSA-PSS key") << QStringLiteral("pss-key-2048") << true;
    QTest::newRow("Ed25519 key") << QStringLiteral("ed25519") << true;
    QTest::newRow("common name the host, alternative name another") << QStringLiteral("cn-host-san-other") << false;
    QTest::newRow("common name another, alternative name the host") << QStringLiteral("cn-other-san-host") << true;
}

// Each certificate as Schannel alone takes it, as the client's own check
// judges the chain Schannel built, and end to end through the client's one
// request path, which must answer the row's verdict whatever Schannel let
// through by itself.
void tst_PurchaseTlsWindows::hostileCertificates()
{
    QFETCH(QString, shopName);
    QFETCH(bool, accepted);
    const Shop target = shop(shopName);
    QVERIFY2(target.valid(), qPrintable(shopName));

    const Outcome outcome = askCatalogue(target);
    QVERIFY(outcome.finished);
    if (outcome.httpStatus.isValid()) {
        QVERIFY(!outcome.peerChain.isEmpty());
        const QString weakness = PeerChainCheck::weakness(outcome.peerChain);
        const bool named = PeerChainCheck::namesHost(outcome.peerChain.first(), QStringLiteral("127.0.0.1"));
        qInfo("Schannel accepts it; the client's own check: %s%s", named ? "" : "another host; ",
              weakness.isEmpty() ? "passes" : qPrintable(weakness));
        QCOMPARE(weakness.isEmpty() && named, accepted);
    } else {
        qInfo("Schannel refuses it itself (error %d)", int(outcome.error));
    }

    useShop(target);
    TestHelpers::LogCapture log;
    HttpClient client(nullptr);
    QSignalSpy replies(&client, &HttpClient::responseReceived);
    QSignalSpy errors(&client, &HttpClient::errorOccurred);
    client.postRequest(QStringLiteral("/app/info/"), "{}");
    QTRY_COMPARE_WITH_TIMEOUT(replies.size() + errors.size(), 1, TimeoutMs);
    QCOMPARE(replies.size(), accepted ? 1 : 0);
    QCOMPARE(log.count(QStringLiteral("[WARNING]urlerror:")), accepted ? 0 : 1);
}

QTEST_MAIN(tst_PurchaseTlsWindows)
#include "tst_purchase_tls_windows.moc"
