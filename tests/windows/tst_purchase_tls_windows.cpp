// The Windows client over HTTPS under Wine (Qt's Schannel backend, which Wine
// runs on GnuTLS) against the HTTPS shops of tests/windows/wine-tls-fixture.sh
// on 127.0.0.1: one with a certificate from an authority made for this run,
// one with a certificate from an authority the client is never told about.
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

#include <windows.h>
#include <wincrypt.h>

using namespace WineTlsShops;

namespace {

constexpr int TimeoutMs = 20000;

void useShop(const Shop& shop)
{
    qputenv("VESKARO_API_BASE_URL", shop.apiBase.toUtf8());
    qputenv("VESKARO_BEACON_URL", shop.beaconUrl.toUtf8());
    ShopSettings::reload();
}

// Adds the certificate to, or deletes it from, the current user's root store;
// true when the store, read back, holds it or not as asked.
bool setInRootStore(const QSslCertificate& certificate, bool present)
{
    const HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (!store)
        return false;
    const QByteArray der = certificate.toDer();
    const PCCERT_CONTEXT wanted = CertCreateCertificateContext(
        X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.constData()), DWORD(der.size()));
    if (wanted) {
        if (present) {
            CertAddCertificateContextToStore(store, wanted, CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
        } else if (const PCCERT_CONTEXT found =
                       CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr)) {
            CertDeleteCertificateFromStore(found); // frees found
        }
    }
    const PCCERT_CONTEXT held =
        wanted ? CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr) : nullptr;
    const bool done = wanted && (held != nullptr) == present;
    if (held)
        CertFreeCertificateContext(held);
    if (wanted)
        CertFreeCertificateContext(wanted);
    CertCloseStore(store, 0);
    return done;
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
    void unknownIssuerRefused();

private:
    QList<QSslCertificate> authority;
    Shop trusted;
    Shop unknownIssuer;
    UrlRecorder browser; // links the window hands to the browser go nowhere
};

void tst_PurchaseTlsWindows::initTestCase()
{
    QVERIFY2(QSslSocket::supportsSsl(), "Qt found no TLS backend");
    QVERIFY(!TrustedAuthorities::pinned());
    authority = WineTlsShops::authority();
    QCOMPARE(authority.size(), 1);
    trusted = shop(QStringLiteral("trusted"));
    unknownIssuer = shop(QStringLiteral("unknown-issuer"));
    QVERIFY2(trusted.valid(), qPrintable(trusted.apiBase));
    QVERIFY2(unknownIssuer.valid(), qPrintable(unknownIssuer.apiBase));
    QVERIFY(setInRootStore(authority.first(), true));
    QApplication::setQuitOnLastWindowClosed(false);
}

void tst_PurchaseTlsWindows::cleanupTestCase()
{
    QVERIFY(setInRootStore(authority.value(0), false));
}

void tst_PurchaseTlsWindows::handshake_data()
{
    QTest::addColumn<QString>("shopName");
    QTest::addColumn<bool>("pinned");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("trusted shop") << QStringLiteral("trusted") << false << true;
    // A compiled-in list naming the authority: the chain engine finds the root,
    // Qt checks it is one of the pinned.
    QTest::newRow("trusted shop, request pinned to the authority") << QStringLiteral("trusted") << true << true;
    QTest::newRow("unknown issuer") << QStringLiteral("unknown-issuer") << false << false;
    QTest::newRow("unknown issuer, request pinned to the authority")
        << QStringLiteral("unknown-issuer") << true << false;
}

void tst_PurchaseTlsWindows::handshake()
{
    QFETCH(QString, shopName);
    QFETCH(bool, pinned);
    QFETCH(bool, accepted);
    const Outcome outcome = askCatalogue(shop(shopName), pinned ? authority : QList<QSslCertificate>());
    verifyOutcome(outcome, accepted);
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

// A shop whose certificate chains to an authority the client does not know
// ends like any broken connection: one transport failure for the catalogue,
// then nothing.
void tst_PurchaseTlsWindows::unknownIssuerRefused()
{
    useShop(unknownIssuer);
    TestHelpers::LogCapture log;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PurchaseWalk::expectRefused(window, log, unknownIssuer.apiBase, TimeoutMs);
}

QTEST_MAIN(tst_PurchaseTlsWindows)
#include "tst_purchase_tls_windows.moc"
