// "立即更新" runs the downloaded installer only when it is the file the
// manifest describes and the platform's check lets it run; every failure runs
// nothing, keeps no file, logs one line and tells the buyer. The check and the
// launcher are stand-ins here; Windows' own are tested under Wine
// (tst_update_windows).
#include "app/UpdateInstall.h"

#include "support/FakeShopServer.h"
#include "support/TestCertificates.h"
#include "support/TestHelpers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace {

constexpr int TimeoutMs = 20000;
const QString InstallerPath = QStringLiteral("/update/setup.exe");

// Gives 204,803 bytes (200 * 1024 + 3). outcomes_data() and outcomes() each call it, and the
// "runs" row passes only because both calls return the same bytes.
QByteArray installerBytes()
{
    return TestHelpers::patternBytes(200 * 1024 + 3, 7, 5);
}

} // namespace

class tst_UpdateInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void outcomes_data();
    void outcomes();
    void nothingRunsOffWindows();

private:
    // Declared before the server, so it is destroyed after it: the certificate folder outlasts the
    // server that was set up from it.
    QTemporaryDir certificates;
    // One server for all rows; each row replaces the reply at InstallerPath, so rows do not see
    // each other's bytes.
    std::unique_ptr<FakeShopServer> server;
};

void tst_UpdateInstall::initTestCase()
{
    QVERIFY(certificates.isValid());
    server = std::make_unique<FakeShopServer>(TestCertificates::trustedLoopbackShop(certificates.path()));
}

// Each row changes one thing against the "runs" row: the served bytes, the check's answer or the
// launcher's answer. An empty line marks the row that must succeed, and outcomes() takes its
// branch by it.
void tst_UpdateInstall::outcomes_data()
{
    QTest::addColumn<QByteArray>("served");
    QTest::addColumn<QString>("refusal"); // what the check says; empty: may run
    QTest::addColumn<bool>("launches");   // what the launcher answers
    QTest::addColumn<bool>("checked");    // the check is reached
    QTest::addColumn<QString>("line");    // empty: the installer runs

    const QByteArray installer = installerBytes();
    QByteArray changed = installer;
    // One flipped bit keeps the length at 204,803 bytes, so the size still agrees with the
    // manifest and the hash alone can give the file away.
    changed[5] = char(changed.at(5) ^ 0x01);
    QTest::newRow("runs") << installer << QString() << true << true << QString();
    QTest::newRow("other publisher") << installer << QStringLiteral("installer signed by another publisher") << true
                                     << true << "[WARNING] update not run: \"installer signed by another publisher\"";
    QTest::newRow("unsigned") << installer << QStringLiteral("installer not signed") << true << true
                              << "[WARNING] update not run: \"installer not signed\"";
    QTest::newRow("SHA-256 differs")
        << changed << QString() << true << false
        << "[WARNING] update download refused: installer SHA-256 differs from the manifest";
    // Two bytes more than the manifest states: 204,805 against 204,803. The expected line names
    // the size, not the hash, although the hash would differ too.
    QTest::newRow("larger than stated") << installer + "MZ" << QString() << true << false
                                        << "[WARNING] update download refused: installer larger than stated";
    // The check lets this one through, so the launcher is called and its false answer is what
    // fails the update.
    QTest::newRow("cannot start") << installer << QString() << false << true
                                  << "[WARNING] update not run: the installer could not be started";
}

void tst_UpdateInstall::outcomes()
{
    QFETCH(QByteArray, served);
    QFETCH(QString, refusal);
    QFETCH(bool, launches);
    QFETCH(bool, checked);
    QFETCH(QString, line);

    const QByteArray installer = installerBytes();
    FakeShopServer::Reply reply;
    reply.body = served;
    reply.contentType = "application/octet-stream";
    server->setReply(InstallerPath, reply);
    // The manifest describes the unchanged installer in every row; size and hash come from
    // installerBytes(), not from the served bytes. A row's mismatch therefore lies in the
    // download.
    const UpdateManifest manifest = UpdateManifest::read(
        QJsonDocument(
            QJsonObject{{QStringLiteral("product"), QStringLiteral("veskaro-assistant")},
                        {QStringLiteral("platform"), QStringLiteral("win64")},
                        {QStringLiteral("version"), QStringLiteral("13.7.5.2")},
                        {QStringLiteral("installer_url"), server->url(InstallerPath)},
                        {QStringLiteral("installer_size"), installer.size()},
                        {QStringLiteral("installer_sha256"),
                         QString::fromLatin1(QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex())},
                        {QStringLiteral("notes"), QString()},
                        {QStringLiteral("serial"), 1},
                        {QStringLiteral("published"), QStringLiteral("2026-01-01T00:00:00Z")},
                        {QStringLiteral("expires"), QStringLiteral("2099-01-01T00:00:00Z")}})
            .toJson());
    // A manifest that did not read as valid would make the rows below fail for a reason they are
    // not about.
    QVERIFY(manifest.isValid());

    QWidget window;
    window.show();
    QTemporaryDir folder;
    QStringList checkedFiles;
    QStringList launched;
    QByteArray launchedBytes;
    // Both lambdas capture locals by reference, so they may be called only while this function is
    // running.
    auto* install = new UpdateInstall(
        &window, manifest, folder.path(),
        [&](const QString& path) {
            checkedFiles << path;
            return refusal;
        },
        [&](const QString& path) {
            launched << path;
            QFile file(path);
            // Read at the moment of launching, which proves that the complete file was on disk
            // when the launcher got its path.
            if (file.open(QIODevice::ReadOnly))
                launchedBytes = file.readAll();
            return launches;
        });
    QSignalSpy started(install, &UpdateInstall::installerStarted);
    QSignalSpy failed(install, &UpdateInstall::failed);
    TestHelpers::LogCapture log;
    QString boxText;
    bool boxShown = false;
    // Armed before start(), because a modal box would otherwise wait for a click nobody makes. The
    // succeeding row arms nothing, since no box belongs there.
    if (!line.isEmpty()) {
        TestHelpers::answerNextModal(
            [&](QWidget* dialog) {
                if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
                    boxText = box->text();
                    box->accept();
                }
            },
            &boxShown, TimeoutMs);
    }
    install->start();
    // Either signal ends the wait, so a wrong outcome is reported by the comparisons below instead
    // of by a timeout.
    QVERIFY(QTest::qWaitFor([&] { return started.count() + failed.count() > 0; }, TimeoutMs));
    QCOMPARE(checkedFiles.size(), checked ? 1 : 0);

    if (line.isEmpty()) {
        QCOMPARE(started.count(), 1);
        // The path that was checked is the path that was run; the line above the branch has
        // already fixed the count at one.
        QCOMPARE(launched, checkedFiles);
        QVERIFY(launchedBytes == installer);
        return;
    }
    // The box is waited for separately, as the failed signal alone does not say that it has been
    // answered.
    QVERIFY(QTest::qWaitFor([&] { return boxShown; }, TimeoutMs));
    QCOMPARE(boxText, UpdateInstall::failureText());
    QCOMPARE(started.count(), 0);
    QCOMPARE(failed.count(), 1);
    // Nothing ran that the check had refused, and no file is left.
    if (!refusal.isEmpty() || !checked)
        QVERIFY(launched.isEmpty());
    QVERIFY2(log.contains(line), qPrintable(log.lines().join(QLatin1Char('\n'))));
    // Both kinds of failure line, "update not run" and "update download refused", start with this
    // text, so a second line of either kind would be counted.
    QCOMPARE(log.count(QStringLiteral("[WARNING] update")), 1);
    // Hidden files are listed too, so a leftover partial download under a dot name would also fail
    // the test.
    QVERIFY(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void tst_UpdateInstall::nothingRunsOffWindows()
{
#ifdef Q_OS_WIN
    QSKIP("Windows has its own check, tested under Wine");
#else
    // A non-empty string is a refusal. The path names an ordinary program on Unix systems, so the
    // refusal does not hang on an odd file name.
    QVERIFY(!UpdateInstall::platformCheck()(QStringLiteral("/bin/true")).isEmpty());
    QVERIFY(!UpdateInstall::platformLaunch()(QStringLiteral("/bin/true")));
#endif
}

QTEST_MAIN(tst_UpdateInstall)
#include "tst_updateinstall.moc"
