// Whether the Windows client can trust an authority in-process, the two ways
// Qt offers: the process's default TLS configuration (what an unpinned client
// uses) and a request's own configuration (what a compiled-in authority list
// does), against the HTTPS shops of tests/windows/wine-tls-fixture.sh.
//
// Qt's Schannel backend hands the configured authorities to Windows as a
// PKCS#12 blob without a key (PFXImportCertStore). Wine cannot import such a
// blob (it insists on a key), so under Wine neither way trusts anything and
// both end as an unknown issuer; on Windows the import works. The test
// measures the import and expects accordingly. This program never puts the
// authority in the Windows root store: Wine's chain engine keeps the root
// store it first read for the life of the process, so that must stay out of
// any run that looks at the in-process ways (tst_purchase_tls_windows does it).

#include "WineTlsShops.h"

#include <QSslSocket>
#include <QtTest>

#include <windows.h>
#include <wincrypt.h>

using namespace WineTlsShops;

namespace {

bool underWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// Whether Windows here imports a PKCS#12 blob that holds a certificate and no
// key, the form in which Qt's Schannel backend passes on its authorities.
bool keylessPkcs12Importable(QByteArray pfx)
{
    CRYPT_DATA_BLOB blob{DWORD(pfx.size()), reinterpret_cast<BYTE*>(pfx.data())};
    const HCERTSTORE store = PFXImportCertStore(&blob, L"", 0);
    if (!store)
        return false;
    CertCloseStore(store, 0);
    return true;
}

enum class Trust { Nothing, DefaultConfiguration, RequestConfiguration };

} // namespace

Q_DECLARE_METATYPE(Trust)

class tst_TlsTrustWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void inProcessTrust_data();
    void inProcessTrust();

private:
    bool inProcessTrustWorks = false;
    QSslConfiguration original;
    QList<QSslCertificate> authority;
};

void tst_TlsTrustWindows::initTestCase()
{
    QVERIFY2(QSslSocket::supportsSsl(), "Qt found no TLS backend");
    qInfo("TLS backend: %s", qPrintable(QSslSocket::sslLibraryVersionString()));
    authority = WineTlsShops::authority();
    QCOMPARE(authority.size(), 1);
    QVERIFY(shop(QStringLiteral("trusted")).valid());
    QVERIFY(shop(QStringLiteral("unknown-issuer")).valid());
    original = QSslConfiguration::defaultConfiguration();
    QVERIFY(!original.caCertificates().contains(authority.first()));

    const QByteArray pfx = fixtureFile(QStringLiteral("authority.p12"));
    QVERIFY(!pfx.isEmpty());
    inProcessTrustWorks = keylessPkcs12Importable(pfx);
    qInfo("key-less PKCS#12 imported (in-process trust possible): %s", inProcessTrustWorks ? "yes" : "no");
    // Measured under Wine 8.0: its PFXImportCertStore needs a key.
    if (underWine())
        QVERIFY(!inProcessTrustWorks);
}

void tst_TlsTrustWindows::cleanupTestCase()
{
    QSslConfiguration::setDefaultConfiguration(original);
}

void tst_TlsTrustWindows::inProcessTrust_data()
{
    QTest::addColumn<Trust>("trust");
    QTest::addColumn<QString>("shopName");
    QTest::newRow("authority trusted nowhere") << Trust::Nothing << QStringLiteral("trusted");
    QTest::newRow("authority in the default configuration") << Trust::DefaultConfiguration << QStringLiteral("trusted");
    QTest::newRow("authority in the request's configuration")
        << Trust::RequestConfiguration << QStringLiteral("trusted");
    QTest::newRow("unknown issuer, default configuration")
        << Trust::DefaultConfiguration << QStringLiteral("unknown-issuer");
    QTest::newRow("unknown issuer, request's configuration")
        << Trust::RequestConfiguration << QStringLiteral("unknown-issuer");
}

// The shop answers with an HTTP status only when the handshake was accepted;
// a refused one names the issuer as not found and never reaches the shop.
void tst_TlsTrustWindows::inProcessTrust()
{
    QFETCH(Trust, trust);
    QFETCH(QString, shopName);
    const bool accepted = inProcessTrustWorks && trust != Trust::Nothing && shopName == QLatin1String("trusted");

    QSslConfiguration configuration = original;
    if (trust == Trust::DefaultConfiguration)
        configuration.addCaCertificates(authority);
    QSslConfiguration::setDefaultConfiguration(configuration);
    const Outcome outcome =
        askCatalogue(shop(shopName), trust == Trust::RequestConfiguration ? authority : QList<QSslCertificate>());
    verifyOutcome(outcome, accepted);
}

QTEST_MAIN(tst_TlsTrustWindows)
#include "tst_tls_trust_windows.moc"
