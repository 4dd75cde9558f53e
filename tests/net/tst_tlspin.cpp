// A client built with its own list of trusted authorities (here: an authority
// made when the build was configured, compiled in the way VESKARO_TRUSTED_CA_FILE
// compiles it into the program). The process's default TLS configuration, which
// stands for the system's store, trusts a second authority; a shop with a
// certificate from that one must be refused, and one from the pinned authority
// accepted although the default configuration does not know it.
#include "api/ShopSettings.h"
#include "net/HttpClient.h"
#include "net/ImageLoader.h"
#include "net/PeerChainCheck.h"
#include "net/TrustedAuthorities.h"

#include "support/FakeShopServer.h"
#include "support/TestCertificates.h"
#include "support/TestHelpers.h"

#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Bound for the waits on a handshake and its reply. The QTRY macros go on as soon as their
// condition holds, so a large value costs time only in a run that fails.
constexpr int TimeoutMs = 20000;
}

// Two kinds of test share the certificates that initTestCase makes once: some run the real clients
// against a FakeShopServer over HTTPS, others hand certificate lists straight to PeerChainCheck.
// Data rows name a certificate by the base name of its files, and issued() turns that into paths,
// so a new server certificate has to be written in initTestCase before a row can use it.
class tst_TlsPin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void onlyThePinnedAuthorityIsTrusted_data();
    void onlyThePinnedAuthorityIsTrusted();
    void picturesOfTheShopArePinned_data();
    void picturesOfTheShopArePinned();
    void pinnedKeyFoundInChain_data();
    void pinnedKeyFoundInChain();
    void pinnedPathIsTheVerifiedOne_data();
    void pinnedPathIsTheVerifiedOne();

private:
    FakeShopServer::TlsIdentity issued(const QString& certificate) const;

    // Removed together with the test object, so the files last through every test function.
    QTemporaryDir dir;
    // The authorities' own certificates stay in memory, because the directory holds only what
    // servers present.
    QByteArray pinnedPem;
    QByteArray systemPem;
    QByteArray impostorPem;
};

void tst_TlsPin::initTestCase()
{
    QVERIFY2(QSslSocket::supportsSsl(), "Qt found no TLS library");
    QVERIFY(dir.isValid());
    // The rows below mean something only when an authority was compiled in, and exactly one: with
    // a second entry, a certificate expected to be refused might be accepted.
    QVERIFY(TrustedAuthorities::pinned());
    QCOMPARE(TrustedAuthorities::certificates().size(), 1);

    QFile pinnedKey(QStringLiteral(VESKARO_TEST_PIN_KEY));
    QFile pinnedCertificate(QStringLiteral(VESKARO_TEST_PIN_CERTIFICATE));
    QVERIFY(pinnedKey.open(QIODevice::ReadOnly) && pinnedCertificate.open(QIODevice::ReadOnly));
    const TestCertificates::Identity pinned{pinnedCertificate.readAll(), pinnedKey.readAll()};
    // Ties the key on disk to the list in the program. If the two came from different builds,
    // everything issued below with this key would be refused and the accepting rows would fail for
    // no visible reason.
    QCOMPARE(TrustedAuthorities::certificates().first(), QSslCertificate(pinned.certificatePem, QSsl::Pem));
    const TestCertificates::Identity system =
        TestCertificates::authority(QStringLiteral("Authority the system trusts"));
    // The same address goes into each issued certificate, so the rows differ in the issuer and a
    // refusal cannot be put down to a host name that does not match.
    const QStringList localhost{QStringLiteral("127.0.0.1")};
    TestCertificates::write(TestCertificates::issue(pinned, localhost), dir.path(), QStringLiteral("pinned"));
    TestCertificates::write(TestCertificates::issue(system, localhost), dir.path(), QStringLiteral("system"));
    pinnedPem = pinned.certificatePem;
    systemPem = system.certificatePem;

    // A server of the authority the system trusts that also sends the pinned
    // authority's certificate, and one from an authority named exactly like
    // the pinned one.
    TestCertificates::Identity padded = TestCertificates::issue(system, localhost);
    // Appended, not prepended: the server's own certificate has to come first in the chain it
    // sends, and the key belongs to that one.
    padded.certificatePem += pinned.certificatePem;
    TestCertificates::write(padded, dir.path(), QStringLiteral("padded"));
    const TestCertificates::Identity impostor =
        TestCertificates::authority(QSslCertificate(pinned.certificatePem, QSsl::Pem).subjectDisplayName());
    // subjectDisplayName() falls back to another subject field when there is no common name, so
    // this makes sure that the names really agree and the "copied-name" rows test what they say.
    QCOMPARE(QSslCertificate(impostor.certificatePem, QSsl::Pem).subjectInfo(QSslCertificate::CommonName),
             QSslCertificate(pinned.certificatePem, QSsl::Pem).subjectInfo(QSslCertificate::CommonName));
    TestCertificates::write(TestCertificates::issue(impostor, localhost), dir.path(), QStringLiteral("copied-name"));
    impostorPem = impostor.certificatePem;

    // Neither the pinned authority nor the impostor is added here. An accepted "pinned"
    // certificate therefore owes it to the client's own list, and a refused "system" one shows
    // that the default configuration was not consulted. The setting is process-wide and stays for
    // the tests that follow.
    TestCertificates::trust(system);
}

// The files initTestCase wrote for a certificate of that name.
FakeShopServer::TlsIdentity tst_TlsPin::issued(const QString& certificate) const
{
    // Only builds the paths. A name that initTestCase never wrote goes unnoticed here and fails
    // where the file is opened.
    const QString base = dir.path() + QLatin1Char('/') + certificate;
    return {base + QStringLiteral(".pem"), base + QStringLiteral(".key")};
}

void tst_TlsPin::onlyThePinnedAuthorityIsTrusted_data()
{
    QTest::addColumn<QString>("certificate");
    // Chooses the address: true sends a path below the API base, false the complete beacon URL.
    QTest::addColumn<bool>("api");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("API, pinned authority") << QStringLiteral("pinned") << true << true;
    QTest::newRow("API, authority the system trusts") << QStringLiteral("system") << true << false;
    QTest::newRow("beacon, pinned authority") << QStringLiteral("pinned") << false << true;
    QTest::newRow("beacon, authority the system trusts") << QStringLiteral("system") << false << false;
    QTest::newRow("API, chain padded with the pinned authority") << QStringLiteral("padded") << true << false;
    QTest::newRow("API, issuer named like the pinned authority") << QStringLiteral("copied-name") << true << false;
}

// Sends one request to a shop with the row's certificate and judges the outcome from three sides:
// the client's signals, its log and what the server received.
void tst_TlsPin::onlyThePinnedAuthorityIsTrusted()
{
    QFETCH(QString, certificate);
    QFETCH(bool, api);
    QFETCH(bool, accepted);
    FakeShopServer shop(issued(certificate));
    FakeShopServer::Reply ok;
    ok.body = R"({"code":20000,"msg":"ok","data":{}})";
    // Both routes answer the same, so no row can fail for want of a route. The client asks for
    // "/app/info/"; the "/api/soft" before it comes from the base URL.
    shop.setReply(QStringLiteral("/api/soft/app/info/"), ok);
    shop.setReply(QStringLiteral("/hc"), ok);
    // Each row has a server of its own, so the addresses must be set and reloaded before the
    // client is built and asks for them.
    qputenv("VESKARO_API_BASE_URL", shop.apiBaseUrl().toUtf8());
    qputenv("VESKARO_BEACON_URL", shop.beaconUrl().toUtf8());
    ShopSettings::reload();
    // Over plain http no certificate would be looked at and the accepting rows would pass without
    // testing anything.
    QVERIFY(shop.apiBaseUrl().startsWith(QLatin1String("https://")));

    TestHelpers::LogCapture log;
    HttpClient client(nullptr);
    QSignalSpy replies(&client, &HttpClient::responseReceived);
    QSignalSpy errors(&client, &HttpClient::errorOccurred);
    client.postRequest(api ? QStringLiteral("/app/info/") : ShopSettings::beaconUrl(), "{}");
    // Waits for the sum, so that the wrong signal ends the wait too and the comparison below
    // reports it at once instead of after the timeout.
    QTRY_COMPARE_WITH_TIMEOUT(replies.size() + errors.size(), 1, TimeoutMs);

    QCOMPARE(replies.size(), accepted ? 1 : 0);
    QCOMPARE(log.count(QStringLiteral("[WARNING]urlerror:")), accepted ? 0 : 1);
    // Zero requests is the point of a refusal: the connection has to end in the handshake, before
    // the server gets to read the request.
    QCOMPARE(shop.requests().size(), accepted ? 1 : 0);
}

void tst_TlsPin::picturesOfTheShopArePinned_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<bool>("shopOrigin");
    QTest::addColumn<bool>("shown");
    QTest::newRow("shop's origin, pinned authority") << QStringLiteral("pinned") << true << true;
    QTest::newRow("shop's origin, authority the system trusts") << QStringLiteral("system") << true << false;
    // Pictures elsewhere (a CDN) are left to the system's store.
    QTest::newRow("elsewhere, authority the system trusts") << QStringLiteral("system") << false << true;
}

void tst_TlsPin::picturesOfTheShopArePinned()
{
    QFETCH(QString, certificate);
    QFETCH(bool, shopOrigin);
    QFETCH(bool, shown);
    FakeShopServer pictures(issued(certificate));
    FakeShopServer::Reply png;
    png.body = TestHelpers::pictureBytes(QSize(40, 20));
    png.contentType = "image/png";
    pictures.setReply(QStringLiteral("/static/logo.png"), png);
    const QString shop =
        shopOrigin ? pictures.origin() : QStringLiteral("https://127.0.0.1:%1").arg(pictures.port() + 1);
    qputenv("VESKARO_API_BASE_URL", (shop + QStringLiteral("/api/soft")).toUtf8());
    // Keeps the beacon away from the picture server, so that the API base alone decides whether
    // the picture is of the shop's origin.
    qputenv("VESKARO_BEACON_URL", "https://127.0.0.1:1/hc");
    ShopSettings::reload();

    QLabel label;
    // Declared after the label it fills, so that it is destroyed first.
    ImageLoader loader(QUrl(pictures.url(QStringLiteral("/static/logo.png"))), &label, QString(), 40, 20, 40, 20);
    if (shown) {
        QTRY_VERIFY_WITH_TIMEOUT(!label.pixmap(Qt::ReturnByValue).isNull(), TimeoutMs);
    } else {
        // A plain fetch answered late tells when the refused one has long ended.
        FakeShopServer plain;
        FakeShopServer::Reply late = png;
        late.delayMs = 300;
        plain.setReply(QStringLiteral("/late.png"), late);
        QLabel control;
        ImageLoader controlLoader(QUrl(plain.url(QStringLiteral("/late.png"))), &control, QString(), 40, 20, 40, 20);
        QTRY_VERIFY_WITH_TIMEOUT(!control.pixmap(Qt::ReturnByValue).isNull(), TimeoutMs);
        QVERIFY(label.pixmap(Qt::ReturnByValue).isNull());
        // An empty label could also mean a picture that was fetched and then dropped; no request
        // at all shows that the connection itself was refused.
        QCOMPARE(pictures.requests().size(), 0);
    }
}

void tst_TlsPin::pinnedKeyFoundInChain_data()
{
    QTest::addColumn<QStringList>("chain"); // "pinned", "system": issued server certificates; "*-authority"
    QTest::addColumn<bool>("found");
    QTest::newRow("server and pinned authority") << QStringList{"pinned", "pinned-authority"} << true;
    QTest::newRow("pinned authority alone") << QStringList{"pinned-authority"} << true;
    // Its key is the server's own, not the authority's.
    QTest::newRow("server of the pinned authority alone") << QStringList{"pinned"} << false;
    QTest::newRow("server and the authority the system trusts") << QStringList{"system", "system-authority"} << false;
    QTest::newRow("nothing") << QStringList{} << false;
}

// The key comparison of the client's own pin check, which decides on Windows
// (tst_tlspin_windows), where Schannel's chain runs up to the root.
void tst_TlsPin::pinnedKeyFoundInChain()
{
    QFETCH(QStringList, chain);
    QFETCH(bool, found);
    QList<QSslCertificate> certificates;
    for (const QString& name : qAsConst(chain)) {
        // This test knows two authorities: a name that starts with "pinned" gives the pinned one,
        // any other "-authority" the system's. "impostor-authority" is understood only by
        // pinnedPathIsTheVerifiedOne.
        if (name.endsWith(QLatin1String("-authority"))) {
            certificates << QSslCertificate(name.startsWith(QLatin1String("pinned")) ? pinnedPem : systemPem,
                                            QSsl::Pem);
        } else {
            QFile file(issued(name).certificateFile);
            QVERIFY(file.open(QIODevice::ReadOnly));
            certificates << QSslCertificate(file.readAll(), QSsl::Pem);
        }
        // QSslCertificate reports unreadable PEM only by being null. Unchecked, a null entry would
        // let the rows that expect false pass for the wrong reason.
        QVERIFY(!certificates.last().isNull());
    }
    QCOMPARE(PeerChainCheck::holdsPinnedKey(certificates), found);
}

void tst_TlsPin::pinnedPathIsTheVerifiedOne_data()
{
    // "pinned", "system", "copied-name": issued server certificates; "*-authority" the authorities.
    QTest::addColumn<QStringList>("chain");
    QTest::addColumn<int>("pathLength"); // 0: no path to a pinned authority
    QTest::newRow("server and pinned authority") << QStringList{"pinned", "pinned-authority"} << 2;
    // One certificate goes in and a path of two comes out: the server does not send the authority,
    // so it has to be added from the client's own list.
    QTest::newRow("server of the pinned authority alone") << QStringList{"pinned"} << 2;
    QTest::newRow("server of another authority, padded with the pinned one")
        << QStringList{"system", "pinned-authority"} << 0;
    // The pinned certificate is in the list but issued nothing in it, so its mere presence must
    // not count, wherever it stands.
    QTest::newRow("server of another authority, padded with the pinned one first")
        << QStringList{"system", "pinned-authority", "system-authority"} << 0;
    QTest::newRow("issuer named like the pinned authority") << QStringList{"copied-name"} << 0;
    QTest::newRow("issuer named like the pinned authority, with its certificate")
        << QStringList{"copied-name", "impostor-authority"} << 0;
    QTest::newRow("server and the authority the system trusts") << QStringList{"system", "system-authority"} << 0;
    // Here the answer is no path, while holdsPinnedKey says true for the same list: that one asks
    // whether the key is present, this one whether a server's certificate leads up to it.
    QTest::newRow("the pinned authority alone, as the server") << QStringList{"pinned-authority"} << 0;
    QTest::newRow("nothing") << QStringList{} << 0;
}

// The pin is the path that verifies: the server's certificate up to a pinned
// authority, whatever else the server sends or however its issuer is named.
void tst_TlsPin::pinnedPathIsTheVerifiedOne()
{
    QFETCH(QStringList, chain);
    QFETCH(int, pathLength);
    QList<QSslCertificate> certificates;
    for (const QString& name : qAsConst(chain)) {
        if (name == QLatin1String("pinned-authority")) {
            certificates << QSslCertificate(pinnedPem, QSsl::Pem);
        } else if (name == QLatin1String("system-authority")) {
            certificates << QSslCertificate(systemPem, QSsl::Pem);
        } else if (name == QLatin1String("impostor-authority")) {
            certificates << QSslCertificate(impostorPem, QSsl::Pem);
        } else {
            QFile file(issued(name).certificateFile);
            QVERIFY(file.open(QIODevice::ReadOnly));
            certificates << QSslCertificate(file.readAll(), QSsl::Pem);
        }
        QVERIFY(!certificates.last().isNull());
    }
    const QList<QSslCertificate> path = PeerChainCheck::pinnedPath(certificates);
    QCOMPARE(path.size(), pathLength);
    // first() and last() must not be called on an empty list, which is what the rows with length 0
    // expect. For the others both ends are checked: the server's certificate first, the pinned
    // authority last.
    if (pathLength > 0) {
        QCOMPARE(path.first(), certificates.first());
        QCOMPARE(path.last(), QSslCertificate(pinnedPem, QSsl::Pem));
    }
}

// QTEST_MAIN, not the guiless variant, because the picture tests create QLabel and QPixmap
// objects, which need a GUI application.
QTEST_MAIN(tst_TlsPin)
#include "tst_tlspin.moc"
