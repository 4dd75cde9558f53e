// The installer an accepted manifest names is kept only when it is exactly the
// file described: https only, cut off past the stated size, the same size and
// the same SHA-256. Served over HTTPS by the fake shop with a throw-away
// authority the test trusts.
#include "api/UpdateManifest.h"
#include "net/InstallerDownload.h"

#include "support/FakeShopServer.h"
#include "support/TestCertificates.h"
#include "support/TestHelpers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Limit for one download; the wait ends with the first succeeded or failed signal.
constexpr int TimeoutMs = 20000;
// Used for the served reply, the manifest's URL and the look at the received requests, which must
// all mean the same path.
const QString InstallerPath = QStringLiteral("/update/veskaro-assistant-13.7.5.2-win64-setup.exe");

// 307207 bytes: large enough to arrive in several pieces, and seven bytes past a whole number of
// KiB, so the end does not fall on a round block.
QByteArray installerBytes()
{
    return TestHelpers::patternBytes(300 * 1024 + 7, 131, 7);
}

} // namespace

class tst_InstallerDownload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void outcomes_data();
    void outcomes();

private:
    // Declared before the server, so it is destroyed after it and the certificate folder outlives
    // its user.
    QTemporaryDir certificates;
    std::unique_ptr<FakeShopServer> server;
};

void tst_InstallerDownload::initTestCase()
{
    QVERIFY(certificates.isValid());
    // One server serves all rows, so the certificates are set up once. If this function fails, Qt
    // Test runs none of the rows.
    server = std::make_unique<FakeShopServer>(TestCertificates::trustedLoopbackShop(certificates.path()));
}

void tst_InstallerDownload::outcomes_data()
{
    QTest::addColumn<QByteArray>("served");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("statedSize");
    QTest::addColumn<QByteArray>("statedSha256");
    QTest::addColumn<bool>("https");
    QTest::addColumn<QString>("line"); // empty: kept

    const QByteArray installer = installerBytes();
    const QByteArray sha = QCryptographicHash::hash(installer, QCryptographicHash::Sha256);
    QByteArray changed = installer;
    // Flips the lowest bit of one byte. The length stays the same, so the hash is the one thing
    // that can tell the file apart.
    changed[1000] = char(changed.at(1000) ^ 0x01);
    QTest::newRow("the stated file") << installer << 200 << qint64(installer.size()) << sha << true << QString();
    QTest::newRow("one byte changed")
        << changed << 200 << qint64(installer.size()) << sha << true
        << "[WARNING] update download refused: installer SHA-256 differs from the manifest";
    QTest::newRow("larger than stated") << installer + QByteArray(4096, 'x') << 200 << qint64(installer.size()) << sha
                                        << true << "[WARNING] update download refused: installer larger than stated";
    // The smallest excess, 307208 bytes against 307207 stated, pins the limit: the stated size
    // itself is still allowed, one more is not.
    QTest::newRow("one byte larger") << installer + 'x' << 200 << qint64(installer.size()) << sha << true
                                     << "[WARNING] update download refused: installer larger than stated";
    // These bytes have a different hash as well, so the expected line also settles that the size
    // is judged before the hash.
    QTest::newRow("smaller than stated")
        << installer.left(installer.size() - 1) << 200 << qint64(installer.size()) << sha << true
        << "[WARNING] update download refused: installer size differs from the manifest";
    // An error status is logged as "failed", not "refused". The text ends at the colon because the
    // reason after it is not compared.
    QTest::newRow("not found") << QByteArray("no such file") << 404 << qint64(installer.size()) << sha << true
                               << "[WARNING] update download failed:";
    QTest::newRow("http URL") << installer << 200 << qint64(installer.size()) << sha << false
                              << "[WARNING] update download refused: installer URL is not https";
}

void tst_InstallerDownload::outcomes()
{
    QFETCH(QByteArray, served);
    QFETCH(int, status);
    QFETCH(qint64, statedSize);
    QFETCH(QByteArray, statedSha256);
    QFETCH(bool, https);
    QFETCH(QString, line);

    FakeShopServer::Reply reply;
    reply.status = status;
    reply.body = served;
    reply.contentType = "application/octet-stream";
    server->setReply(InstallerPath, reply);
    // The server outlives the rows, so requests of earlier rows would otherwise be counted in the
    // check that the http row sent none.
    server->clearRequests();

    // The manifest is read from JSON text, as a real one would be. The size goes through a double,
    // which holds whole numbers exactly up to 2 to the power of 53.
    UpdateManifest manifest = UpdateManifest::read(
        QJsonDocument(QJsonObject{{QStringLiteral("product"), QStringLiteral("veskaro-assistant")},
                                  {QStringLiteral("platform"), QStringLiteral("win64")},
                                  {QStringLiteral("version"), QStringLiteral("13.7.5.2")},
                                  {QStringLiteral("installer_url"), server->url(InstallerPath)},
                                  {QStringLiteral("installer_size"), double(statedSize)},
                                  {QStringLiteral("installer_sha256"), QString::fromLatin1(statedSha256.toHex())},
                                  {QStringLiteral("notes"), QString()},
                                  {QStringLiteral("serial"), 1},
                                  {QStringLiteral("published"), QStringLiteral("2026-01-01T00:00:00Z")},
                                  {QStringLiteral("expires"), QStringLiteral("2099-01-01T00:00:00Z")}})
            .toJson());
    QVERIFY(manifest.isValid());
    // Changed after reading, so the refusal has to come from the download's own check of the URL
    // and not from the manifest reader.
    if (!https)
        manifest.installerUrl.setScheme(QStringLiteral("http"));

    QTemporaryDir folder;
    TestHelpers::LogCapture log;
    InstallerDownload download(manifest, folder.path());
    // The spies are attached before start(), so a refusal reported from inside that call is
    // counted too.
    QSignalSpy succeeded(&download, &InstallerDownload::succeeded);
    QSignalSpy failed(&download, &InstallerDownload::failed);
    QSignalSpy progress(&download, &InstallerDownload::progress);
    download.start();
    QVERIFY(QTest::qWaitFor([&] { return succeeded.count() + failed.count() > 0; }, TimeoutMs));
    // Leaves time for a wrong second signal to arrive; the next check then demands that exactly
    // one outcome was reported.
    QTest::qWait(50);
    QCOMPARE(succeeded.count() + failed.count(), 1);

    if (line.isEmpty()) {
        const QString path = succeeded.first().first().toString();
        QCOMPARE(QFileInfo(path).absolutePath(), QDir(folder.path()).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == served);
#ifndef Q_OS_WIN
        // Nobody else may read or swap the file before it runs.
        QCOMPARE(
            file.permissions()
                & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser),
            QFileDevice::Permissions());
#endif
        // Hidden files are listed too, so a leftover partial file with a leading dot would be
        // noticed.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().at(1).toLongLong(), statedSize);
        return;
    }
    // Refused: one line, and nothing left in the folder.
    QCOMPARE(log.count(QStringLiteral("update download")), 1);
    QVERIFY2(log.contains(line), qPrintable(log.lines().join(QLatin1Char('\n'))));
    QVERIFY(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // The http row must be turned down before any request goes out.
    if (!https)
        QVERIFY(server->requestsTo(InstallerPath).isEmpty());
}

// Nothing here needs a window, so a QCoreApplication with its event loop is enough.
QTEST_GUILESS_MAIN(tst_InstallerDownload)
#include "tst_installerdownload.moc"
