// The Windows client built with its own list of trusted authorities (an RSA
// authority made when the build was configured, compiled in the way
// VESKARO_TRUSTED_CA_FILE compiles it into the program), against the real
// shops of tests/windows/wine-tls-fixture.sh: one certified by the pinned
// authority, one by a second authority that Windows trusts (it is put in the
// current user's root store, as an administrator or another program could).
// The second one must be refused for the API, the beacon and the shop's own
// pictures, while a picture on another origin keeps the system's trust.
//
// Wine cannot take in-process authorities (tst_tls_trust_windows), so the
// pinned authority is put in the root store too; on Windows the pinned list
// alone is enough.

#include "WineTlsShops.h"

#include "api/ShopSettings.h"
#include "net/HttpClient.h"
#include "net/ImageLoader.h"
#include "net/TrustedAuthorities.h"

#include "support/TestHelpers.h"

#include <QLabel>
#include <QSignalSpy>
#include <QSslSocket>
#include <QtTest>

using namespace WineTlsShops;

namespace {

constexpr int TimeoutMs = 20000;

void useShop(const QString& apiBase, const QString& beaconUrl)
{
    qputenv("VESKARO_API_BASE_URL", apiBase.toUtf8());
    qputenv("VESKARO_BEACON_URL", beaconUrl.toUtf8());
    ShopSettings::reload();
}

} // namespace

class tst_TlsPinWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void onlyThePinnedAuthorityIsTrusted_data();
    void onlyThePinnedAuthorityIsTrusted();
    void picturesOfTheShopArePinned_data();
    void picturesOfTheShopArePinned();

private:
    QList<QSslCertificate> inRootStore;
};

void tst_TlsPinWindows::initTestCase()
{
    QVERIFY2(QSslSocket::supportsSsl(), "Qt found no TLS backend");
    QVERIFY(TrustedAuthorities::pinned());
    QCOMPARE(TrustedAuthorities::certificates().size(), 1);
    const QList<QSslCertificate> second =
        QSslCertificate::fromData(fixtureFile(QStringLiteral("second-authority.pem")), QSsl::Pem);
    QCOMPARE(second.size(), 1);
    QVERIFY(second.first() != TrustedAuthorities::certificates().first());
    QVERIFY(shop(QStringLiteral("pinned")).valid());
    QVERIFY(shop(QStringLiteral("second")).valid());
    inRootStore = second + TrustedAuthorities::certificates();
    for (const QSslCertificate& certificate : qAsConst(inRootStore))
        QVERIFY(setInRootStore(certificate, true));
}

void tst_TlsPinWindows::cleanupTestCase()
{
    for (const QSslCertificate& certificate : qAsConst(inRootStore))
        QVERIFY(setInRootStore(certificate, false));
}

void tst_TlsPinWindows::onlyThePinnedAuthorityIsTrusted_data()
{
    QTest::addColumn<QString>("shopName");
    QTest::addColumn<bool>("api");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("API, pinned authority") << QStringLiteral("pinned") << true << true;
    QTest::newRow("API, authority the system trusts") << QStringLiteral("second") << true << false;
    QTest::newRow("beacon, pinned authority") << QStringLiteral("pinned") << false << true;
    QTest::newRow("beacon, authority the system trusts") << QStringLiteral("second") << false << false;
}

// Accepted: the shop's answer comes back as a reply. Refused: one transport
// failure, and the request never reached the shop (nothing recorded there,
// which the fixture's records step checks after the run).
void tst_TlsPinWindows::onlyThePinnedAuthorityIsTrusted()
{
    QFETCH(QString, shopName);
    QFETCH(bool, api);
    QFETCH(bool, accepted);
    const Shop target = shop(shopName);
    useShop(target.apiBase, target.beaconUrl);

    TestHelpers::LogCapture log;
    HttpClient client(nullptr);
    QSignalSpy replies(&client, &HttpClient::responseReceived);
    QSignalSpy errors(&client, &HttpClient::errorOccurred);
    client.postRequest(api ? QStringLiteral("/app/info/") : ShopSettings::beaconUrl(),
                       api ? QByteArray("{}") : QByteArray(R"({"eid":"pin-check"})"));
    QTRY_COMPARE_WITH_TIMEOUT(replies.size() + errors.size(), 1, TimeoutMs);

    QCOMPARE(replies.size(), accepted ? 1 : 0);
    QCOMPARE(log.count(QStringLiteral("[WARNING]urlerror:")), accepted ? 0 : 1);
    if (!accepted)
        QVERIFY(log.contains(api ? target.apiBase : target.beaconUrl));
}

void tst_TlsPinWindows::picturesOfTheShopArePinned_data()
{
    QTest::addColumn<QString>("pictureShop");
    QTest::addColumn<bool>("shopOrigin");
    QTest::addColumn<bool>("shown");
    QTest::newRow("shop's origin, pinned authority") << QStringLiteral("pinned") << true << true;
    QTest::newRow("shop's origin, authority the system trusts") << QStringLiteral("second") << true << false;
    // Pictures elsewhere (a CDN) are left to the system's store.
    QTest::newRow("elsewhere, authority the system trusts") << QStringLiteral("second") << false << true;
}

void tst_TlsPinWindows::picturesOfTheShopArePinned()
{
    QFETCH(QString, pictureShop);
    QFETCH(bool, shopOrigin);
    QFETCH(bool, shown);
    const Shop pictures = shop(pictureShop);
    const Shop api = shopOrigin ? pictures : shop(QStringLiteral("pinned"));
    useShop(api.apiBase, api.beaconUrl);

    QLabel label;
    ImageLoader loader(QUrl(pictures.origin() + QStringLiteral("/static/logo.png")), &label, QString(), 40, 20, 40, 20);
    if (shown) {
        QTRY_VERIFY_WITH_TIMEOUT(!label.pixmap(Qt::ReturnByValue).isNull(), TimeoutMs);
        return;
    }
    // The same picture from the pinned shop, asked after the refused one,
    // tells when the refused one has long ended.
    const Shop pinned = shop(QStringLiteral("pinned"));
    useShop(pinned.apiBase, pinned.beaconUrl);
    QLabel control;
    ImageLoader controlLoader(QUrl(pinned.origin() + QStringLiteral("/static/logo.png")), &control, QString(), 40, 20,
                              40, 20);
    QTRY_VERIFY_WITH_TIMEOUT(!control.pixmap(Qt::ReturnByValue).isNull(), TimeoutMs);
    // The loader shows nothing of its request but the picture, so a refusal
    // can only be seen as nothing arriving: a little longer than the control.
    QTest::qWait(500);
    QVERIFY(label.pixmap(Qt::ReturnByValue).isNull());
}

QTEST_MAIN(tst_TlsPinWindows)
#include "tst_tlspin_windows.moc"
