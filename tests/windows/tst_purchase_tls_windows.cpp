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

#include "support/TestHelpers.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTableWidget>
#include <QtTest>

#include <windows.h>
#include <wincrypt.h>

using namespace WineTlsShops;

namespace {

constexpr int TimeoutMs = 20000;

QWidget* topLevelOfClass(const char* className)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits(className))
            return widget;
    }
    return nullptr;
}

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
    const PCCERT_CONTEXT wanted =
        CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.constData()), DWORD(der.size()));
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
    QObject browser;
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
    for (const char* scheme : {"http", "https", "file"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &browser, "deleteLater");
    QApplication::setQuitOnLastWindowClosed(false);
}

void tst_PurchaseTlsWindows::cleanupTestCase()
{
    for (const char* scheme : {"http", "https", "file"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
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
    QTest::newRow("unknown issuer, request pinned to the authority") << QStringLiteral("unknown-issuer") << true << false;
}

// The shop answers with an HTTP status only when the handshake was accepted;
// a refused one names the issuer as not found and never reaches the shop.
void tst_PurchaseTlsWindows::handshake()
{
    QFETCH(QString, shopName);
    QFETCH(bool, pinned);
    QFETCH(bool, accepted);
    const Outcome outcome = askCatalogue(shop(shopName), pinned ? authority : QList<QSslCertificate>());
    QVERIFY(outcome.finished);
    if (accepted) {
        QVERIFY(outcome.httpStatus.isValid());
        QCOMPARE(outcome.sslErrorSignals, 0);
    } else {
        QVERIFY2(!outcome.httpStatus.isValid(), qPrintable(outcome.httpStatus.toString()));
        QCOMPARE(outcome.error, QNetworkReply::SslHandshakeFailedError);
        QCOMPARE(outcome.sslErrorSignals, 1);
        QVERIFY(outcome.sslErrors.contains(QSslError::UnableToGetIssuerCertificate));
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
    auto* comboBox = window.findChild<QComboBox*>(QStringLiteral("comboBox"));
    auto* paymentPanel = window.findChild<QGroupBox*>(QStringLiteral("groupBox_order"));
    auto* logo = window.findChild<QLabel*>(QStringLiteral("logo"));
    QVERIFY(comboBox && paymentPanel && logo);
    QTRY_VERIFY_WITH_TIMEOUT(comboBox->count() == 3, TimeoutMs);
    // Pictures from the shop's own origin come over HTTPS as well.
    QTRY_VERIFY_WITH_TIMEOUT(!logo->pixmap(Qt::ReturnByValue).isNull(), TimeoutMs);

    QTest::keyClicks(window.findChild<QLineEdit*>(QStringLiteral("lineEdit")), QStringLiteral("13800138000"));
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("pushButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(paymentPanel->isVisible(), TimeoutMs);
    auto* qrLabel = window.findChild<QLabel*>(QStringLiteral("lbl_qrcode"));
    QVERIFY(qrLabel && !qrLabel->pixmap(Qt::ReturnByValue).isNull());

    const QRegularExpression orderLine(QStringLiteral("order_no = \"(\\d+)\""));
    QString orderNo;
    for (const QString& line : log.lines()) {
        const QRegularExpressionMatch match = orderLine.match(line);
        if (match.hasMatch())
            orderNo = match.captured(1);
    }
    QVERIFY2(!orderNo.isEmpty(), qPrintable(log.lines().join(QLatin1Char('\n'))));

    // Paying is opening the shop's pay page, as scanning the QR code would.
    QNetworkAccessManager payer;
    std::unique_ptr<QNetworkReply> payment(payer.get(
        QNetworkRequest(QUrl(trusted.origin() + QStringLiteral("/pay/") + orderNo + QStringLiteral("?method=ali")))));
    QSignalSpy paid(payment.get(), &QNetworkReply::finished);
    QVERIFY(paid.wait(TimeoutMs));
    QCOMPARE(payment->error(), QNetworkReply::NoError);

    QWidget* details = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((details = topLevelOfClass("detailform")) && details->isVisible(), TimeoutMs);
    auto* table = details->findChild<QTableWidget*>(QStringLiteral("tableWidget"));
    QVERIFY(table);
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 1, TimeoutMs);
    QCOMPARE(table->item(0, 0)->text(), orderNo);
    QCOMPARE(table->item(0, 5)->text(), QStringLiteral("已支付"));
    QCOMPARE(log.count(QStringLiteral("[SUCCESS]支付成功,订单号为: \"%1\"").arg(orderNo)), 1);
    QCOMPARE(log.count(QStringLiteral("urlerror")), 0);
    // The beacon goes out after the success; let it finish before the window
    // goes (the fixture's records step counts it at the shop).
    QTest::qWait(2000);
    QCOMPARE(log.count(QStringLiteral("urlerror")), 0);
    delete details;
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
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("[WARNING]urlerror:")), 1, TimeoutMs);
    QVERIFY(log.contains(unknownIssuer.apiBase + QStringLiteral("/app/info/")));

    QTest::qWait(2500);
    QCOMPARE(log.count(QStringLiteral("[WARNING]urlerror:")), 1);
    QCOMPARE(window.findChild<QComboBox*>(QStringLiteral("comboBox"))->count(), 0);
    QVERIFY(!window.findChild<QGroupBox*>(QStringLiteral("groupBox_order"))->isVisible());
    QVERIFY(!log.contains(QStringLiteral("[SUCCESS]")));
    QWidget* details = topLevelOfClass("detailform");
    QVERIFY(!details || !details->isVisible());
}

QTEST_MAIN(tst_PurchaseTlsWindows)
#include "tst_purchase_tls_windows.moc"
