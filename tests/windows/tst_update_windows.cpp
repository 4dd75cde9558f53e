// The update manifest's signature checked by Windows' own CNG under Wine,
// against documents that openssl and scripts/sign-update-manifest made on the
// Linux side (wine-update-fixture.sh): the vendor's key verifies, another key,
// one changed byte and a key of another curve do not.
#include "api/UpdateEnvelope.h"
#include "api/UpdateRules.h"
#include "api/UpdateState.h"
#include "net/InstallerTrust.h"
#include "net/ManifestSignature.h"
#include "net/UpdateVerifier.h"

#include <QFile>
#include <QSettings>
#include <QtTest>

#include <windows.h>
#include <wintrust.h>

using Verdict = UpdateRules::Verdict;

namespace {

// A missing file ends the run through qFatal instead of giving empty bytes. Empty bytes would let
// rows that expect a refusal pass for the wrong reason, and the "no key" row uses an empty key on
// purpose.
QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(VESKARO_UPDATE_FIXTURE_DIR "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no fixture file %s", name);
    return file.readAll();
}

} // namespace

class tst_UpdateWindows : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void signatures_data();
    void signatures();
    void verdicts_data();
    void verdicts();
    void serialKeptInRegistry();
    void installerTrust_data();
    void installerTrust();
};

// QtTest calls this before every data row, so a serial stored by one accepted manifest can't
// influence the next row. The temporary QSettings writes the clearing out when it is destroyed at
// the end of the statement.
void tst_UpdateWindows::init()
{
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Veskaro"),
              QStringLiteral("veskaro-assistant"))
        .clear();
}

void tst_UpdateWindows::signatures_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("envelope");
    QTest::addColumn<int>("changeManifestAt"); // -1: unchanged
    QTest::addColumn<int>("changeSignatureAt");
    QTest::addColumn<bool>("verifies");
    const QByteArray vendor = fixture("vendor-public.pem");
    QTest::newRow("vendor's key") << vendor << fixture("vendor.envelope") << -1 << -1 << true;
    QTest::newRow("another key") << vendor << fixture("other.envelope") << -1 << -1 << false;
    QTest::newRow("first manifest byte") << vendor << fixture("vendor.envelope") << 0 << -1 << false;
    // signatures() indexes without a range check, so the fixture's manifest must be at least 58
    // bytes long.
    QTest::newRow("a manifest byte") << vendor << fixture("vendor.envelope") << 57 << -1 << false;
    // The two signature rows hit both ends of a 64-byte signature: r starts at index 0 and s ends
    // at index 63.
    QTest::newRow("first r byte") << vendor << fixture("vendor.envelope") << -1 << 0 << false;
    QTest::newRow("last s byte") << vendor << fixture("vendor.envelope") << -1 << 63 << false;
    // The envelope is the intact one of the first row, so only the key can cause the refusal.
    QTest::newRow("P-384 key") << fixture("p384-public.pem") << fixture("vendor.envelope") << -1 << -1 << false;
    QTest::newRow("no key") << QByteArray() << fixture("vendor.envelope") << -1 << -1 << false;
}

void tst_UpdateWindows::signatures()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, envelope);
    QFETCH(int, changeManifestAt);
    QFETCH(int, changeSignatureAt);
    QFETCH(bool, verifies);
    UpdateEnvelope read = UpdateEnvelope::read(envelope);
    // The envelope must parse in every row, also in those that expect false. The damage is done to
    // the parsed parts afterwards, so a refusal comes from the signature check and not from the
    // parser.
    QVERIFY(read.isValid());
    // Flipping the lowest bit changes any byte value, for example 0x7B to 0x7A, so the row can't
    // end up with unchanged data. An index of -1 skips the step.
    if (changeManifestAt >= 0)
        read.manifest[changeManifestAt] = char(read.manifest.at(changeManifestAt) ^ 0x01);
    if (changeSignatureAt >= 0)
        read.signature[changeSignatureAt] = char(read.signature.at(changeSignatureAt) ^ 0x01);
    QCOMPARE(ManifestSignature::verify(key, read.manifest, read.signature), verifies);
}

void tst_UpdateWindows::verdicts_data()
{
    QTest::addColumn<QByteArray>("document");
    // The verdict travels as an int, so the enum needs no metatype declaration for QFETCH.
    QTest::addColumn<int>("verdict");
    QTest::newRow("good") << fixture("vendor.envelope") << int(Verdict::Accepted);
    QTest::newRow("another key") << fixture("other.envelope") << int(Verdict::BadSignature);
    QTest::newRow("Linux manifest") << fixture("linux.envelope") << int(Verdict::WrongPlatform);
    QTest::newRow("unsigned") << fixture("manifest.json") << int(Verdict::NotSigned);
}

void tst_UpdateWindows::verdicts()
{
    QFETCH(QByteArray, document);
    QFETCH(int, verdict);
    UpdateState state;
    const UpdateVerifier verifier(fixture("vendor-public.pem"), FourPartVersion::parse(QStringLiteral("13.7.5.1")));
    QCOMPARE(int(verifier.check(document, QDateTime::currentDateTimeUtc(), state).verdict), verdict);
}

// The inner block destroys the first UpdateState before anything is read back. The serial is then
// looked up twice, by its literal registry path and through a fresh UpdateState, so a change of
// key or location shows up here. As init() emptied the settings, the 1000 can only come from this
// check.
void tst_UpdateWindows::serialKeptInRegistry()
{
    {
        UpdateState state;
        const UpdateVerifier verifier(fixture("vendor-public.pem"), FourPartVersion::parse(QStringLiteral("13.7.5.1")));
        QCOMPARE(verifier.check(fixture("vendor.envelope"), QDateTime::currentDateTimeUtc(), state).verdict,
                 Verdict::Accepted);
    }
    const QSettings registry(QStringLiteral("HKEY_CURRENT_USER\\Software\\Veskaro\\veskaro-assistant"),
                             QSettings::NativeFormat);
    QCOMPARE(registry.value(QStringLiteral("update/highest_serial")).toLongLong(), 1000LL);
    QCOMPARE(UpdateState().highestSerial(), qint64(1000));
}

// The local alias hides the file-wide Verdict, which belongs to UpdateRules.
void tst_UpdateWindows::installerTrust_data()
{
    using Verdict = InstallerTrust::Verdict;
    QTest::addColumn<QString>("installer");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<int>("verdict");
    // QtTest insists that a streamed value has exactly the column's type, hence 0L and the long()
    // casts in the rows.
    QTest::addColumn<long>("trust"); // WinVerifyTrust's own answer for the installer
    QTest::newRow("same publisher") << "signed-a.exe"
                                    << "reference-a.exe" << int(Verdict::Trusted) << 0L;
    // Wine's WinVerifyTrust takes B's signature (its root is not trusted
    // either); the certificate comparison refuses it.
    QTest::newRow("other publisher, same name") << "signed-b.exe"
                                                << "reference-a.exe" << int(Verdict::OtherPublisher) << 0L;
    QTest::newRow("unsigned") << "unsigned.exe"
                              << "reference-a.exe" << int(Verdict::NotSigned) << long(TRUST_E_NOSIGNATURE);
    QTest::newRow("one byte changed") << "tampered-a.exe"
                                      << "reference-a.exe" << int(Verdict::BadSignature) << long(TRUST_E_BAD_DIGEST);
    // The installer itself passes with 0; the refusal comes from the reference file, which has no
    // signature to compare with.
    QTest::newRow("running program unsigned") << "signed-a.exe"
                                              << "unsigned.exe" << int(Verdict::RunningProgramUnsigned) << 0L;
}

void tst_UpdateWindows::installerTrust()
{
    QFETCH(QString, installer);
    QFETCH(QString, reference);
    QFETCH(int, verdict);
    QFETCH(long, trust);
    const QString dir = QStringLiteral(VESKARO_INSTALLER_FIXTURE_DIR "/");
    // The system's raw answer is compared first and ends the row on a mismatch, so a failure in
    // the next line points to the client's own decision.
    QCOMPARE(InstallerTrust::verifyTrust(dir + installer), trust);
    QCOMPARE(int(InstallerTrust::check(dir + installer, dir + reference)), verdict);
}

QTEST_GUILESS_MAIN(tst_UpdateWindows)
#include "tst_update_windows.moc"
