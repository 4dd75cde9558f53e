// The client over HTTPS against fake shops on 127.0.0.1 with certificates made
// for this run. The test's own authority is added to the process's default TLS
// configuration, which is where an unpinned client looks; every certificate
// that does not chain to it, names another host or is out of date must end
// like any broken connection: one "urlerror" line and errorOccurred, the
// request never reaching the shop.
#include "api/ShopSettings.h"
#include "net/HttpClient.h"
#include "net/PeerChainCheck.h"
#include "net/TrustedAuthorities.h"

#include "support/FakeShopServer.h"
#include "support/ShopLauncher.h"
#include "support/TestCertificates.h"
#include "support/TestHelpers.h"
#include "support/WindowDriver.h"
#include "ui/detailform.h"

#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Upper limit in milliseconds for the waits on network activity. The waits end as soon as their
// condition holds, so a passing run does not spend this time; a failing row can.
constexpr int TimeoutMs = 20000;
const QString Mobile = QStringLiteral("13800138000");

// What the server shows on its port. PlainHttp has no certificate files, which is how identity()
// tells it from the rest. The values also serve as QMap keys there, ordered by their position
// here.
enum class Served { Trusted, UnknownIssuer, WrongHost, Expired, NotYetValid, SelfSigned, PlainHttp };

// The variable has to be written before reload(), or the settings would be read again with the old
// base. It stays set when a test returns, so a test that depends on the base sets its own before
// it creates a client.
void useApiBase(const QString& base)
{
    qputenv("VESKARO_API_BASE_URL", base.toUtf8());
    ShopSettings::reload();
}

// The client's first request, /app/info/, with what it logged and signalled.
struct InfoRequest
{
    // Posts from the constructor body, when the log capture, the client and both spies already
    // exist, so no signal or log line can slip by unseen. The API base must therefore be set
    // before an InfoRequest is created. The path is relative; the client puts the base in front of
    // it.
    InfoRequest() { client.postRequest(QStringLiteral("/app/info/"), "{}"); }
    // True once exactly one answer, a reply or an error, has come.
    bool answered()
    {
        // Runs the event loop until the two spies together hold one signal. If two arrive before a
        // check, the sum is 2, the condition stays false and the wait ends in a timeout. An answer
        // that comes after this returned true is not noticed here, so callers count again.
        return QTest::qWaitFor([this] { return replies.size() + errors.size() == 1; }, TimeoutMs);
    }

    // Members are built in this order and destroyed in reverse. The capture comes first so that it
    // covers the client's whole life, and the client must stand before the spies, which take its
    // address.
    TestHelpers::LogCapture log;
    HttpClient client{nullptr};
    QSignalSpy replies{&client, &HttpClient::responseReceived};
    QSignalSpy errors{&client, &HttpClient::errorOccurred};
};

} // namespace

// Needed for Served and the error list to travel through QVariant, which is how addColumn, newRow
// and QFETCH pass them. The macro has to stand at global scope, hence after the closed namespace.
Q_DECLARE_METATYPE(Served)
Q_DECLARE_METATYPE(QList<QSslError::SslError>)

class tst_Tls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // A slot with the _data suffix is not run as a test; Qt Test calls it first to fill the table,
    // then runs the slot of the same name once per row.
    void certificatesHaveTheirOneDefect_data();
    void certificatesHaveTheirOneDefect();
    void httpClient_data();
    void httpClient();
    void windowPurchase_data();
    void windowPurchase();
    void beaconWithBadCertificateIsNotSent();
    void peerChainCheckJudgesKeys_data();
    void peerChainCheckJudgesKeys();
    void peerChainCheckRefusesEmptyChain();
    void hostileCertificates_data();
    void hostileCertificates();
    void hostNameBeforeTheBody_data();
    void hostNameBeforeTheBody();
    void hostNameMatching_data();
    void hostNameMatching();

private:
    std::unique_ptr<FakeShopServer> server(Served served);
    FakeShopServer::TlsIdentity identity(Served served);

    // Holds the certificates, the script's output and the files hostNameMatching makes. It is
    // deleted with the test object, so the paths handed to servers stay valid through the whole
    // run.
    QTemporaryDir dir;
    QString hostile; // hostile-certificates.sh's folder
    // Added to the trusted authorities in initTestCase and kept as a member because
    // peerChainCheckJudgesKeys issues more certificates from it.
    TestCertificates::Identity authority;
    // Is not passed to trust(); that alone makes the unknown-issuer certificate bad, since its
    // host name and dates are those of the trusted one.
    TestCertificates::Identity stranger;
};

// Makes the files first and adds the trust last. A failed check here keeps Qt Test from running
// the test slots, so no row is judged on half-made certificates.
void tst_Tls::initTestCase()
{
    // Without a TLS library every connection would fail, and the rows that expect a failure would
    // pass for the wrong reason.
    QVERIFY2(QSslSocket::supportsSsl(), "Qt found no TLS library");
    // The trust added at the end of this function goes to the default TLS configuration, which a
    // pinned client would not go by; the row with the good certificate could then not succeed.
    QVERIFY(!TrustedAuthorities::pinned());
    QVERIFY(dir.isValid());
    authority = TestCertificates::authority(QStringLiteral("Veskaro test authority"));
    stranger = TestCertificates::authority(QStringLiteral("Unknown test authority"));
    // Despite the variable's name this is the address, not the word localhost. The certificates
    // must name the host exactly as the URLs do, and those use 127.0.0.1.
    const QString localhost = QStringLiteral("127.0.0.1");
    // The last argument is the file name without its ending. It must agree with the table in
    // identity(), which puts the same names together again to find the .pem and .key files.
    TestCertificates::write(TestCertificates::issue(authority, {localhost}), dir.path(), QStringLiteral("trusted"));
    TestCertificates::write(TestCertificates::issue(stranger, {localhost}), dir.path(),
                            QStringLiteral("unknown-issuer"));
    TestCertificates::write(TestCertificates::issue(authority, {QStringLiteral("shop.veskaro.test")}), dir.path(),
                            QStringLiteral("wrong-host"));
    // The two numbers place the start and end of validity relative to now. From -30 to -1 lies
    // wholly in the past; 1 to 30, used for the next certificate, lies wholly in the future.
    // Issuer and host are good in both, so the date is the one defect.
    TestCertificates::write(TestCertificates::issue(authority, {localhost}, -30, -1), dir.path(),
                            QStringLiteral("expired"));
    TestCertificates::write(TestCertificates::issue(authority, {localhost}, 1, 30), dir.path(),
                            QStringLiteral("not-yet-valid"));
    TestCertificates::write(TestCertificates::selfSigned({localhost}), dir.path(), QStringLiteral("self-signed"));

    hostile = dir.filePath(QStringLiteral("hostile"));
    QProcess openssl;
    // The script's path is a string literal fixed at build time, and the target folder is its one
    // argument. If sh cannot be started, waitForFinished returns false and the check below it
    // fails; a script that ran but failed is caught by its exit code, with its error output shown.
    openssl.start(QStringLiteral("sh"), {QStringLiteral(VESKARO_HOSTILE_CERTIFICATES), hostile});
    QVERIFY(openssl.waitForFinished(120000));
    QVERIFY2(openssl.exitCode() == 0, openssl.readAllStandardError().constData());

    // Two authorities are trusted: the one made in this process and the one the script wrote. Rows
    // that use the script's certificates would otherwise fail for an unknown issuer instead of the
    // property they test. FixedString keeps the path from being read as a wildcard pattern.
    TestCertificates::trust(authority);
    TestCertificates::trust(QSslCertificate::fromPath(hostile + QStringLiteral("/authority.pem"), QSsl::Pem,
                                                      QSslCertificate::PatternSyntax::FixedString));
}

FakeShopServer::TlsIdentity tst_Tls::identity(Served served)
{
    static const QMap<Served, QString> names{{Served::Trusted, QStringLiteral("trusted")},
                                             {Served::UnknownIssuer, QStringLiteral("unknown-issuer")},
                                             {Served::WrongHost, QStringLiteral("wrong-host")},
                                             {Served::Expired, QStringLiteral("expired")},
                                             {Served::NotYetValid, QStringLiteral("not-yet-valid")},
                                             {Served::SelfSigned, QStringLiteral("self-signed")}};
    // PlainHttp is absent from the table on purpose: the empty identity gives a server without
    // TLS. A new Served value left out of the table would also be served as plain HTTP.
    if (!names.contains(served))
        return FakeShopServer::TlsIdentity();
    const QString base = dir.path() + QLatin1Char('/') + names.value(served);
    return {base + QStringLiteral(".pem"), base + QStringLiteral(".key")};
}

std::unique_ptr<FakeShopServer> tst_Tls::server(Served served)
{
    return std::make_unique<FakeShopServer>(identity(served));
}

namespace {

// Shared by the client rows and the window rows. The certificate check keeps a table of its own,
// because plain HTTP has no certificate to examine and the others need their expected errors.
const QList<QPair<const char*, Served>> ServedRows{{"trusted certificate", Served::Trusted},
                                                   {"unknown issuer", Served::UnknownIssuer},
                                                   {"wrong host name", Served::WrongHost},
                                                   {"expired certificate", Served::Expired},
                                                   {"certificate not yet valid", Served::NotYetValid},
                                                   {"self-signed server", Served::SelfSigned},
                                                   {"plain HTTP on the HTTPS port", Served::PlainHttp}};

// Must be called from a _data function, since columns and rows go to the table being filled at
// that moment. The column name has to match the variable named in QFETCH.
void addServedRows()
{
    QTest::addColumn<Served>("served");
    for (const auto& row : ServedRows)
        QTest::newRow(row.first) << row.second;
}

// The https:// form of a server's base, whatever the server speaks.
QString httpsBase(const FakeShopServer& shop)
{
    return QStringLiteral("https://127.0.0.1:%1/api/soft").arg(shop.port());
}

} // namespace

// Every handshake failure reads the same to the client, so the certificates are
// checked on their own: each bad one fails for its reason and that one alone.
void tst_Tls::certificatesHaveTheirOneDefect_data()
{
    QTest::addColumn<Served>("served");
    // The errors a row may show, not a list that must be met in full. An unknown issuer can be
    // reported under either of its two codes or both.
    QTest::addColumn<QList<QSslError::SslError>>("expected");
    QTest::newRow("trusted certificate") << Served::Trusted << QList<QSslError::SslError>{};
    QTest::newRow("unknown issuer") << Served::UnknownIssuer
                                    << QList<QSslError::SslError>{QSslError::UnableToGetLocalIssuerCertificate,
                                                                  QSslError::UnableToVerifyFirstCertificate};
    QTest::newRow("wrong host name") << Served::WrongHost << QList<QSslError::SslError>{QSslError::HostNameMismatch};
    QTest::newRow("expired certificate") << Served::Expired
                                         << QList<QSslError::SslError>{QSslError::CertificateExpired};
    QTest::newRow("certificate not yet valid")
        << Served::NotYetValid << QList<QSslError::SslError>{QSslError::CertificateNotYetValid};
    QTest::newRow("self-signed server") << Served::SelfSigned
                                        << QList<QSslError::SslError>{QSslError::SelfSignedCertificate};
}

void tst_Tls::certificatesHaveTheirOneDefect()
{
    QFETCH(Served, served);
    QFETCH(QList<QSslError::SslError>, expected);
    QFile file(identity(served).certificateFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Verifies against the process's default authorities, so it depends on the trust added in
    // initTestCase. The host is passed as well; without it the wrong-host certificate would show
    // no error.
    const QList<QSslError> errors =
        QSslCertificate::verify(QSslCertificate::fromData(file.readAll(), QSsl::Pem), QStringLiteral("127.0.0.1"));
    // A set, because the same code may be reported more than once and the test asks which kinds of
    // error occurred, not how many.
    QSet<QSslError::SslError> found;
    for (const QSslError& error : errors)
        found.insert(error.error());
    // First both sides must be empty or both filled, then the loop rejects any code outside the
    // list. For the expired row, found {CertificateExpired} against the same one entry passes; an
    // extra HostNameMismatch would fail in the loop. For the trusted row a single error already
    // fails here.
    QVERIFY2(!found.isEmpty() == !expected.isEmpty(), qPrintable(QString::number(found.size())));
    for (QSslError::SslError error : found)
        QVERIFY2(expected.contains(error), qPrintable(QStringLiteral("unexpected error %1").arg(int(error))));
}

void tst_Tls::httpClient_data()
{
    QTest::addColumn<Served>("served");
    QTest::addColumn<QString>("scheme"); // the client's
    for (const auto& row : ServedRows)
        QTest::newRow(row.first) << row.second << QStringLiteral("https");
    // The reverse mismatch: the certificate is good but the client speaks plain HTTP to a TLS
    // port. Because of this row the success branch of the test asks for the scheme as well as the
    // certificate.
    QTest::newRow("plain request to the TLS port") << Served::Trusted << QStringLiteral("http");
}

void tst_Tls::httpClient()
{
    QFETCH(Served, served);
    QFETCH(QString, scheme);
    const auto shop = server(served);
    // Set up in the failing rows too, so that a missing reply comes from the refused connection
    // and not from a shop with nothing to answer.
    shop->setApiData(QStringLiteral("/app/info/"), R"({"list":[]})");
    const QString base = QStringLiteral("%1://127.0.0.1:%2/api/soft").arg(scheme).arg(shop->port());
    useApiBase(base);

    InfoRequest request;
    QVERIFY(request.answered());
    // A retry would be under way from the answer on.
    QCOMPARE(WindowDriver::requestsUnderWayIn(&request.client), 0);
    const QSignalSpy& replies = request.replies;
    const QSignalSpy& errors = request.errors;
    const TestHelpers::LogCapture& log = request.log;

    if (served == Served::Trusted && scheme == QLatin1String("https")) {
        QCOMPARE(replies.size(), 1);
        QCOMPARE(errors.size(), 0);
        // Argument 0 of either signal is the content, a body or an error text; argument 1 is the
        // path as given to postRequest, without the base.
        QCOMPARE(replies.at(0).at(1).toString(), QStringLiteral("/app/info/"));
        // The shop was given just the inner data, so finding the code 20000 shows that the full
        // envelope came through TLS intact.
        QCOMPARE(
            QJsonDocument::fromJson(replies.at(0).at(0).toByteArray()).object().value(QStringLiteral("code")).toInt(),
            20000);
        QCOMPARE(shop->apiRequests(QStringLiteral("/app/info/")).size(), 1);
        // Searches for the bare word, so a line of any level would count; the failure branch looks
        // for the exact warning prefix.
        QCOMPARE(log.count(QStringLiteral("urlerror")), 0);
        return;
    }
    QCOMPARE(replies.size(), 0);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("/app/info/"));
    // The wording is left open, since the cause differs from row to row; it just must not be
    // empty.
    QVERIFY(!errors.at(0).at(0).toString().isEmpty());
    QCOMPARE(log.count(QStringLiteral("[WARNING]urlerror:")), 1);
    // The log carries the full URL while the signal carries the path, so the two are checked
    // separately.
    QVERIFY(log.contains(base + QStringLiteral("/app/info/")));
    // Refused during the handshake: the request itself never went out.
    QCOMPARE(shop->requests().size(), 0);
}

void tst_Tls::windowPurchase_data()
{
    addServedRows();
}

// The whole purchase over HTTPS (catalogue, order, QR codes, polls, completion
// and beacon) with a good certificate; with a bad one the window gets nothing,
// shows nothing as paid and sends no beacon.
void tst_Tls::windowPurchase()
{
    QFETCH(Served, served);
    TestHelpers::LogCapture log;
    WindowDriver f(identity(served));
    if (served == Served::PlainHttp) {
        // The fixture's shop speaks plain HTTP; the client is told it is HTTPS.
        qputenv("VESKARO_API_BASE_URL", httpsBase(f.server()).toUtf8());
        qputenv("VESKARO_BEACON_URL", QStringLiteral("https://127.0.0.1:%1/hc").arg(f.server().port()).toUtf8());
        ShopSettings::reload();
    }
    // Guards the rows themselves: if the settings still held http addresses, the test would say
    // nothing about certificates.
    QVERIFY(ShopSettings::apiBaseUrl().startsWith(QLatin1String("https://")));
    QVERIFY(ShopSettings::beaconUrl().startsWith(QLatin1String("https://")));
    // The shop is fully stocked in the bad rows as well, before the window opens, so an empty
    // window there can come only from the refused connection.
    f.serveCatalogue({WindowDriver::version(5, QStringLiteral("专业版"), QStringLiteral("199.00"))});
    f.serveOrders();
    f.servePayStatus();

    if (served == Served::Trusted) {
        f.openWindow(1);
        QVERIFY(f.buyUntilPaymentPage(Mobile, TimeoutMs));
        QVERIFY(!f.qrCodeLabel()->pixmap(Qt::ReturnByValue).isNull());
        // Waits for a first poll before marking the order paid, so the client has seen it unpaid
        // and learns of the payment from a later poll, as in a real purchase.
        QTRY_VERIFY_WITH_TIMEOUT(f.pollCount(QStringLiteral("VK-1")) > 0, TimeoutMs);
        f.markPaid(QStringLiteral("VK-1"));
        // The beacon is the thing waited for. The success line, the page and the missing warnings
        // are then checked without waiting, so they must already be in place when the beacon
        // reaches the shop.
        QTRY_COMPARE_WITH_TIMEOUT(f.server().requestsTo(QStringLiteral("/hc")).size(), 1, TimeoutMs);
        QVERIFY(log.contains(QStringLiteral("[SUCCESS]支付成功")));
        detailform* page = WindowDriver::lookupWindow();
        QVERIFY(page && page->isVisible());
        QCOMPARE(log.count(QStringLiteral("urlerror")), 0);
        return;
    }

    f.openWindow(0);
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("[WARNING]urlerror:")), 1, TimeoutMs);
    QVERIFY(log.contains(QStringLiteral("/app/info/")));
    // Nothing more comes: no catalogue, no retry, nothing paid, no beacon.
    // Whatever the failure or the next poll tick sent has been answered once
    // no request is under way.
    QVERIFY(f.waitForPollTicks(1, 3000));
    QVERIFY(f.waitForNetworkIdle(TimeoutMs));
    QCOMPARE(log.count(QStringLiteral("[WARNING]urlerror:")), 1);
    QCOMPARE(f.versionChoice()->count(), 0);
    QVERIFY(!f.paymentPageShown());
    QVERIFY(!log.contains(QStringLiteral("[SUCCESS]")));
    // The lookup window may not exist at all, which counts as not shown; the null test must come
    // first.
    QVERIFY(!WindowDriver::lookupWindow() || !WindowDriver::lookupWindow()->isVisible());
    // This holds for the plain HTTP row as well: the client's handshake bytes reach the shop but
    // do not make up a request.
    QCOMPARE(f.server().requests().size(), 0);
}

// The shop is sound but the beacon's host shows a certificate the client cannot
// verify: the purchase completes, and the beacon is refused before it is sent.
void tst_Tls::beaconWithBadCertificateIsNotSent()
{
    TestHelpers::LogCapture log;
    WindowDriver f(identity(Served::Trusted));
    const auto beacon = server(Served::UnknownIssuer);
    FakeShopServer::Reply accepted;
    accepted.body = R"({"code":20000,"msg":"ok","data":{}})";
    beacon->setReply(QStringLiteral("/hc"), accepted);
    // Set after the driver is built, because the driver points the beacon at its own shop, and
    // before the window opens. The second server would answer the beacon with success, so its
    // empty request list is due to the certificate.
    qputenv("VESKARO_BEACON_URL", beacon->beaconUrl().toUtf8());
    ShopSettings::reload();
    f.serveCatalogue({WindowDriver::version(5, QStringLiteral("专业版"), QStringLiteral("199.00"))});
    f.serveOrders();
    f.servePayStatus();
    f.openWindow(1);
    QVERIFY(f.buyUntilPaymentPage(Mobile, TimeoutMs));
    f.markPaid(QStringLiteral("VK-1"));
    // A refused beacon must not undo or hold back the purchase: the success line has to appear,
    // and the one warning has to name the beacon's address.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("[SUCCESS]支付成功")), TimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("[WARNING]urlerror:")), 1, TimeoutMs);
    QVERIFY(log.contains(beacon->beaconUrl()));
    QCOMPARE(beacon->requests().size(), 0);
    // The beacon must not fall back to the shop's own /hc either, although that server's
    // certificate is good.
    QCOMPARE(f.server().requestsTo(QStringLiteral("/hc")).size(), 0);
}

void tst_Tls::peerChainCheckJudgesKeys_data()
{
    QTest::addColumn<int>("rsaBits"); // 0: P-256
    QTest::addColumn<bool>("weak");
    QTest::newRow("P-256 key") << 0 << false;
    QTest::newRow("2048-bit RSA key") << 2048 << false;
    QTest::newRow("1024-bit RSA key") << 1024 << true;
}

// The client's own check after the handshake, on a chain as a server shows
// it (server certificate, then its authority). On Linux OpenSSL refuses such
// a server before the check runs (the end-to-end rows show it); on Windows the
// check is what refuses it (tst_purchase_tls_windows).
void tst_Tls::peerChainCheckJudgesKeys()
{
    QFETCH(int, rsaBits);
    QFETCH(bool, weak);
    TestCertificates::Weakness weakness;
    weakness.rsaBits = rsaBits;
    // Signed by the trusted authority for the right address, so that the key is the one thing that
    // varies. The local variable hides the method server() in this function.
    const TestCertificates::Identity server =
        TestCertificates::issueWeak(authority, {QStringLiteral("127.0.0.1")}, weakness);
    const QList<QSslCertificate> chain =
        QSslCertificate::fromData(server.certificatePem + authority.certificatePem, QSsl::Pem);
    QCOMPARE(chain.size(), 2);
    const QString found = PeerChainCheck::weakness(chain);
    // An empty text means the chain passed. For 1024 bits the text is filled, so isEmpty() is
    // false and weak is true: they differ and the check holds. For 2048 bits it is true against
    // false, which holds too.
    QVERIFY2(found.isEmpty() != weak, qPrintable(found));
    if (weak)
        QVERIFY2(found.contains(QStringLiteral("1024-bit key")), qPrintable(found));
}

// Fails closed: a chain the TLS backend reports as empty is no pass.
void tst_Tls::peerChainCheckRefusesEmptyChain()
{
    // Since an empty text stands for a pass, an empty chain must yield some text; a loop over no
    // certificates would otherwise find nothing wrong.
    QCOMPARE(PeerChainCheck::weakness({}), QStringLiteral("no certificate"));
}

namespace {

// Server certificate first, then the authority, in the order PeerChainCheck is given elsewhere. A
// file that cannot be read adds nothing to the list, which is why the caller checks for a size of
// 2.
QList<QSslCertificate> chainOf(const QString& folder, const QString& row)
{
    return QSslCertificate::fromPath(folder + QLatin1Char('/') + row + QStringLiteral(".pem"), QSsl::Pem,
                                     QSslCertificate::PatternSyntax::FixedString)
        + QSslCertificate::fromPath(folder + QStringLiteral("/authority.pem"), QSsl::Pem,
                                    QSslCertificate::PatternSyntax::FixedString);
}

} // namespace

void tst_Tls::hostileCertificates_data()
{
    QTest::addColumn<QString>("row"); // a certificate of hostile-certificates.sh
    QTest::addColumn<bool>("accepted");
    // The value "host" is a marker for the test, not text to search for: it selects the branch
    // where the keys and signatures pass and the name does not. Other values are looked for in the
    // text weakness() returns.
    QTest::addColumn<QString>("why"); // what the client's own check finds, when it refuses
    QTest::newRow("RSA-PSS signature over SHA-1") << QStringLiteral("pss-sha1") << false << QStringLiteral("signature");
    QTest::newRow("RSA-PSS signature over SHA-256") << QStringLiteral("pss-sha256") << true << QString();
    QTest::newRow("1024-bit RSA-PSS key") << QStringLiteral("pss-key-1024") << false << QStringLiteral("1024-bit key");
    QTest::newRow("2048-bit RSA-PSS key") << QStringLiteral("pss-key-2048") << true << QString();
    QTest::newRow("Ed25519 key") << QStringLiteral("ed25519") << true << QString();
    QTest::newRow("common name the host, alternative name another")
        << QStringLiteral("cn-host-san-other") << false << QStringLiteral("host");
    QTest::newRow("common name another, alternative name the host")
        << QStringLiteral("cn-other-san-host") << true << QString();
}

// Each certificate against the real stand-in shop, which serves all of them,
// and against the client's own check alone: the handshake's verdict must be
// the check's, whatever the TLS library would have let through by itself.
void tst_Tls::hostileCertificates()
{
    QFETCH(QString, row);
    QFETCH(bool, accepted);
    QFETCH(QString, why);

    const QList<QSslCertificate> chain = chainOf(hostile, row);
    QCOMPARE(chain.size(), 2);
    const QString weakness = PeerChainCheck::weakness(chain);
    // The two checks are independent: weakness() looks at the whole chain and knows no host,
    // namesHost() looks at the server certificate alone.
    const bool named = PeerChainCheck::namesHost(chain.first(), QStringLiteral("127.0.0.1"));
    if (why == QLatin1String("host")) {
        QVERIFY(!named);
        QVERIFY2(weakness.isEmpty(), qPrintable(weakness));
        // Qt alone takes the common name and finds nothing wrong.
        QVERIFY(QSslCertificate::verify(chain, QStringLiteral("127.0.0.1")).isEmpty());
    } else {
        QVERIFY(named);
        QVERIFY2(weakness.isEmpty() == accepted, qPrintable(weakness));
        QVERIFY2(weakness.contains(why), qPrintable(weakness));
    }

    // Declared before the shop so that it is destroyed after it; the folder stays there as long as
    // the launcher does.
    QTemporaryDir data;
    ShopLauncher shop;
    QVERIFY2(shop.start(data.path(),
                        {QStringLiteral("--tls-cert"), hostile + QLatin1Char('/') + row + QStringLiteral(".pem"),
                         QStringLiteral("--tls-key"), hostile + QLatin1Char('/') + row + QStringLiteral(".key")}),
             qPrintable(shop.output()));
    QVERIFY(shop.apiUrl().startsWith(QLatin1String("https://127.0.0.1:")));
    useApiBase(shop.apiUrl());
    InfoRequest request;
    QVERIFY(request.answered());
    // answered() has already established that there is exactly one answer, so zero replies here
    // means one error.
    QCOMPARE(request.replies.size(), accepted ? 1 : 0);
    QCOMPARE(request.log.count(QStringLiteral("[WARNING]urlerror:")), accepted ? 0 : 1);
}

void tst_Tls::hostNameBeforeTheBody_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("common name the host, alternative name another") << QStringLiteral("cn-host-san-other") << false;
    QTest::newRow("common name another, alternative name the host") << QStringLiteral("cn-other-san-host") << true;
}

// A host the certificate is not for is refused before the posted body leaves:
// the shop sees no request at all.
void tst_Tls::hostNameBeforeTheBody()
{
    QFETCH(QString, row);
    QFETCH(bool, accepted);
    const QString base = hostile + QLatin1Char('/') + row;
    // Uses the in-process shop because it records the requests it receives; the error on the
    // client's side could not show whether the body had already left.
    FakeShopServer shop({base + QStringLiteral(".pem"), base + QStringLiteral(".key")});
    shop.setApiData(QStringLiteral("/app/info/"), R"({"list":[]})");
    useApiBase(QStringLiteral("https://127.0.0.1:%1/api/soft").arg(shop.port()));
    InfoRequest request;
    QVERIFY(request.answered());
    QCOMPARE(request.replies.size(), accepted ? 1 : 0);
    QCOMPARE(shop.requests().size(), accepted ? 1 : 0);
}

void tst_Tls::hostNameMatching_data()
{
    QTest::addColumn<QString>("subject");   // common name
    QTest::addColumn<QStringList>("names"); // alternative names, DNS: or IP:
    QTest::addColumn<QString>("host");      // as the URL names it
    QTest::addColumn<bool>("match");
    const QStringList none;
    QTest::newRow("alternative name") << "other.test" << QStringList{"DNS:shop.veskaro.test"} << "shop.veskaro.test"
                                      << true;
    QTest::newRow("common name ignored beside alternative names")
        << "shop.veskaro.test" << QStringList{"DNS:other.test"} << "shop.veskaro.test" << false;
    QTest::newRow("common name without alternative names")
        << "shop.veskaro.test" << none << "shop.veskaro.test" << true;
    QTest::newRow("upper case and trailing dot")
        << "x" << QStringList{"DNS:Shop.Veskaro.Test."} << "SHOP.veskaro.test." << true;
    QTest::newRow("international name in its ASCII form")
        << "x" << QStringList{"DNS:xn--fiqs8s.veskaro.test"} << QStringLiteral("中国.veskaro.test") << true;
    QTest::newRow("wildcard for the leftmost label")
        << "x" << QStringList{"DNS:*.veskaro.test"} << "shop.veskaro.test" << true;
    // The star stands for exactly one label: shop.veskaro.test fits *.veskaro.test, while
    // a.shop.veskaro.test has one label too many and veskaro.test one too few.
    QTest::newRow("wildcard for two labels")
        << "x" << QStringList{"DNS:*.veskaro.test"} << "a.shop.veskaro.test" << false;
    QTest::newRow("wildcard for no label") << "x" << QStringList{"DNS:*.veskaro.test"} << "veskaro.test" << false;
    QTest::newRow("wildcard inside a label")
        << "x" << QStringList{"DNS:sh*.veskaro.test"} << "shop.veskaro.test" << false;
    QTest::newRow("wildcard for a top-level domain") << "x" << QStringList{"DNS:*.test"} << "veskaro.test" << false;
    QTest::newRow("IP address") << "x" << QStringList{"IP:127.0.0.1"} << "127.0.0.1" << true;
    QTest::newRow("IP address against a DNS name") << "x" << QStringList{"DNS:127.0.0.1"} << "127.0.0.1" << false;
    // The common name equals the host, yet the alternative name decides, for addresses as for
    // names.
    QTest::newRow("another IP address") << "127.0.0.1" << QStringList{"IP:127.0.0.2"} << "127.0.0.1" << false;
    QTest::newRow("wildcard never for an address") << "x" << QStringList{"DNS:*.0.0.1"} << "127.0.0.1" << false;
}

// Certificates made by openssl with exactly these names.
void tst_Tls::hostNameMatching()
{
    QFETCH(QString, subject);
    QFETCH(QStringList, names);
    QFETCH(QString, host);
    QFETCH(bool, match);
    // The hash gives a name of digits, keeping the star and colon of the entries out of the path.
    // The host is not part of it, so rows with the same certificate names write to the same file
    // again, which does no harm as each run of the test reads it back at once.
    const QString base = dir.filePath(QString::number(qHash(subject + names.join(QLatin1Char(',')))));
    // A self-signed certificate is enough, since namesHost() compares names and no chain is
    // verified here. The -nodes option leaves the key without a passphrase, so openssl does not
    // stop to ask for one.
    QStringList arguments{
        QStringLiteral("req"),         QStringLiteral("-x509"),          QStringLiteral("-newkey"),
        QStringLiteral("ec"),          QStringLiteral("-pkeyopt"),       QStringLiteral("ec_paramgen_curve:P-256"),
        QStringLiteral("-nodes"),      QStringLiteral("-days"),          QStringLiteral("1"),
        QStringLiteral("-subj"),       QStringLiteral("/CN=") + subject, QStringLiteral("-keyout"),
        base + QStringLiteral(".key"), QStringLiteral("-out"),           base + QStringLiteral(".pem")};
    // Without names the option is left out entirely, giving a certificate with a common name
    // alone, the case where that name counts.
    if (!names.isEmpty())
        arguments << QStringLiteral("-addext") << QStringLiteral("subjectAltName=") + names.join(QLatin1Char(','));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), arguments);
    QVERIFY(openssl.waitForFinished(60000));
    QVERIFY2(openssl.exitCode() == 0, openssl.readAllStandardError().constData());
    const QList<QSslCertificate> made = QSslCertificate::fromPath(base + QStringLiteral(".pem"), QSsl::Pem,
                                                                  QSslCertificate::PatternSyntax::FixedString);
    QCOMPARE(made.size(), 1);
    QCOMPARE(PeerChainCheck::namesHost(made.first(), host), match);
}

// Creates the application object that the window tests need before any slot runs. The moc file is
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(tst_Tls)
#include "tst_tls.moc"
