// The update check takes a manifest only when the vendor's key signed exactly
// those bytes and the manifest is current, for this program and newer than it.
// Keys are made by openssl for each run and the documents are signed by
// scripts/sign-update-manifest, the script a release uses (UpdateSigner).
#include "api/FourPartVersion.h"
#include "api/UpdateEnvelope.h"
#include "api/UpdateManifest.h"
#include "api/UpdateRules.h"
#include "api/UpdateState.h"
#include "net/ManifestSignature.h"
#include "net/UpdateVerifier.h"

#include "support/TestHelpers.h"
#include "support/UpdateSigner.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <functional>

// Declared ahead so that MakeBody can take a pointer to the test; its lambdas call sign(), which
// belongs to the class.
class UpdateVerifierTest;
using Verdict = UpdateRules::Verdict;
// Makes the document of a row as it arrives, signed with the run's keys.
using MakeBody = std::function<QByteArray(UpdateVerifierTest*)>;
// Lets addColumn and QFETCH carry these types through QVariant. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(Verdict)
Q_DECLARE_METATYPE(MakeBody)

namespace {

// One step in the last part below the version goodManifest() offers, so that row is just newer.
const QString Running = QStringLiteral("13.7.5.1");
// The clock is handed to check() as an argument, so the verdicts do not depend on the day of the
// run. This moment lies between the published and expires times of goodManifest().
const QDateTime Now = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
// Serial of goodManifest(). The rows set the serial already seen to this value or one above it to
// test both sides of the limit.
constexpr qint64 Serial = 1000;

// The baseline that passes every rule. Rows change one field of it, so a refusal can be traced to
// that field; a field added to the manifest's rules must get a valid value here first, or nearly
// all rows fail together.
QJsonObject goodManifest()
{
    return QJsonObject{
        {QStringLiteral("product"), UpdateRules::product()},
        {QStringLiteral("platform"), UpdateRules::platform()},
        {QStringLiteral("version"), QStringLiteral("13.7.5.2")},
        {QStringLiteral("installer_url"),
         QStringLiteral("https://shop.example/veskaro-assistant-13.7.5.2-win64-setup.exe")},
        {QStringLiteral("installer_size"), 1234567},
        {QStringLiteral("installer_sha256"), QString(64, QLatin1Char('a'))},
        {QStringLiteral("notes"), QStringLiteral("修复了若干问题。")},
        {QStringLiteral("serial"), Serial},
        {QStringLiteral("published"), QStringLiteral("2026-05-30T08:00:00Z")},
        {QStringLiteral("expires"), QStringLiteral("2026-06-29T08:00:00Z")},
    };
}

// QJsonObject keeps its keys sorted, so the same fields give the same bytes on each call. Rows
// rely on this when they sign json(goodManifest()) in one place and send it again from another.
QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson();
}

// The good manifest with one field replaced, or left out when the value is Undefined.
QByteArray with(const char* key, const QJsonValue& value)
{
    QJsonObject object = goodManifest();
    if (value.isUndefined())
        object.remove(QLatin1String(key));
    else
        object.insert(QLatin1String(key), value);
    return json(object);
}

// Packs bytes and signature without signing anything, for the documents the signing script would
// not produce: altered, mismatched or of the wrong length.
QByteArray envelope(const QByteArray& manifest, const QByteArray& signature)
{
    return json(QJsonObject{{QStringLiteral("manifest"), QString::fromLatin1(manifest.toBase64())},
                            {QStringLiteral("signature"), QString::fromLatin1(signature.toBase64())}});
}

} // namespace

// The keys are made once in initTestCase, and documents go through sign() to the script and then
// to UpdateVerifier::check(). UpdateState keeps its values in a settings file, so what one test
// stores would be seen by the next; init() clears it in between.
class UpdateVerifierTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void verdicts_data();
    void verdicts();
    void logsOneLinePerVerdict();
    void serialRaisedOnlyByCurrentWord();
    void signatureNeedsP256Key();
    void scriptBuildsAcceptedManifest();
    void scriptStopsWithoutKey();
    void versions_data();
    void versions();
    void checkOncePerDay();

private:
    QByteArray sign(const QByteArray& manifest, const QString& key);

    UpdateSigner signer;
    QString vendorKey;
    QString otherKey;
    QByteArray vendorPublic;
};

void UpdateVerifierTest::initTestCase()
{
    QVERIFY2(signer.isValid(), "openssl made the keys; VESKARO_SIGN_UPDATE_MANIFEST names the signing script");
    vendorKey = signer.vendorKey();
    otherKey = signer.otherKey();
    vendorPublic = signer.vendorPublicKey();
}

// Qt runs this before every data row, not just every function. Without it the row that has seen
// serial 1001 would leave that behind, and later rows with serial 1000 would come out as
// OlderSerial.
void UpdateVerifierTest::init()
{
    // A settings file of this test's own (XDG_CONFIG_HOME is the test's).
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Veskaro"),
              QStringLiteral("veskaro-assistant"))
        .clear();
}

QByteArray UpdateVerifierTest::sign(const QByteArray& manifest, const QString& key)
{
    const QByteArray envelope = signer.sign(manifest, key);
    // QVERIFY cannot be used here, as it returns without a value. Going on with an empty document
    // would only turn up as a puzzling NotSigned verdict.
    if (envelope.isEmpty())
        qFatal("sign-update-manifest failed");
    return envelope;
}

// Builds recipes rather than documents: the signing waits until verdicts() calls the row's
// function, so running a single row signs only what that row needs.
void UpdateVerifierTest::verdicts_data()
{
    using Make = MakeBody;
    QTest::addColumn<Make>("make");
    QTest::addColumn<qint64>("seenSerial");
    QTest::addColumn<Verdict>("verdict");

    const auto signedBy = [](const QByteArray& manifest, bool vendor = true) {
        // Captures by copy, because the lambda runs after this function has returned.
        return Make([manifest, vendor](UpdateVerifierTest* t) {
            return t->sign(manifest, vendor ? t->vendorKey : t->otherKey);
        });
    };
    // Signed, then one byte of what was signed (or of the signature) changed.
    const auto changed = [](const char* part, int at) {
        return Make([part, at](UpdateVerifierTest* t) {
            // Starts from a document that verifies, so the changed byte is the only reason left
            // for the refusal.
            const UpdateEnvelope good = UpdateEnvelope::read(t->sign(json(goodManifest()), t->vendorKey));
            QByteArray manifest = good.manifest;
            QByteArray signature = good.signature;
            QByteArray& target = qstrcmp(part, "manifest") == 0 ? manifest : signature;
            // Flipping the lowest bit gives a different byte whatever was there, for example 0x61
            // becomes 0x60, and leaves the length as it was.
            target[at] = char(target.at(at) ^ 0x01);
            return envelope(manifest, signature);
        });
    };
    const auto raw = [](const QByteArray& body) { return Make([body](UpdateVerifierTest*) { return body; }); };

    const QByteArray good = json(goodManifest());
    QTest::newRow("good") << signedBy(good) << qint64(0) << Verdict::Accepted;
    // Equal is allowed: the manifest already seen must still be accepted at the next check. Only a
    // lower serial is refused, as in the row where 1001 was seen and 1000 arrives.
    QTest::newRow("serial equal to the one seen") << signedBy(good) << Serial << Verdict::Accepted;
    QTest::newRow("signed by another key") << signedBy(good, false) << qint64(0) << Verdict::BadSignature;
    QTest::newRow("one manifest byte changed") << changed("manifest", 30) << qint64(0) << Verdict::BadSignature;
    // The last byte is the line break QJsonDocument writes after the closing brace. It carries no
    // data, yet the signature has to cover it as well.
    QTest::newRow("last manifest byte changed")
        << changed("manifest", good.size() - 1) << qint64(0) << Verdict::BadSignature;
    QTest::newRow("one signature byte changed") << changed("signature", 40) << qint64(0) << Verdict::BadSignature;
    // Both halves are the vendor's own, but the signature was made over serial 999999 and the
    // manifest sent says 1000.
    QTest::newRow("signature of another manifest") << Make([](UpdateVerifierTest* t) {
        const UpdateEnvelope other = UpdateEnvelope::read(t->sign(with("serial", 999999), t->vendorKey));
        return envelope(json(goodManifest()), other.signature);
    }) << qint64(0) << Verdict::BadSignature;
    // 64 bytes is the right length, so this gets as far as the verification and fails there. The
    // row with 63 bytes is turned away earlier, as NotSigned.
    QTest::newRow("signature all zero") << raw(envelope(good, QByteArray(64, '\0'))) << qint64(0)
                                        << Verdict::BadSignature;
    QTest::newRow("expired") << signedBy(with("expires", QStringLiteral("2026-06-01T11:59:59Z"))) << qint64(0)
                             << Verdict::Expired;
    // The expiry equals Now to the second and already counts as expired: it has to lie strictly
    // later.
    QTest::newRow("expires this second") << signedBy(with("expires", QStringLiteral("2026-06-01T12:00:00Z")))
                                         << qint64(0) << Verdict::Expired;
    // 19:30 at +08:00 is 11:30 UTC, half an hour before Now. Comparing the clock digits without
    // the zone would take it for later.
    QTest::newRow("expired in another zone")
        << signedBy(with("expires", QStringLiteral("2026-06-01T19:30:00+08:00"))) << qint64(0) << Verdict::Expired;
    QTest::newRow("serial lower than one seen") << signedBy(good) << Serial + 1 << Verdict::OlderSerial;
    QTest::newRow("version equal") << signedBy(with("version", Running)) << qint64(0) << Verdict::NotNewer;
    QTest::newRow("version older") << signedBy(with("version", QStringLiteral("13.7.4.0"))) << qint64(0)
                                   << Verdict::NotNewer;
    QTest::newRow("version older, later part larger")
        << signedBy(with("version", QStringLiteral("13.6.99.99"))) << qint64(0) << Verdict::NotNewer;
    QTest::newRow("wrong product") << signedBy(with("product", QStringLiteral("veskaro-demo-shop"))) << qint64(0)
                                   << Verdict::WrongProduct;
    QTest::newRow("wrong platform") << signedBy(with("platform", QStringLiteral("win32"))) << qint64(0)
                                    << Verdict::WrongPlatform;
    // The signatures from here on are good, so Malformed has to come from reading the manifest,
    // not from the signature check.
    QTest::newRow("signed, not JSON") << signedBy("{\"product\": ") << qint64(0) << Verdict::Malformed;
    QTest::newRow("signed, an array") << signedBy("[1, 2]") << qint64(0) << Verdict::Malformed;
    QTest::newRow("signed, no serial") << signedBy(with("serial", QJsonValue::Undefined)) << qint64(0)
                                       << Verdict::Malformed;
    QTest::newRow("signed, serial as text")
        << signedBy(with("serial", QStringLiteral("1000"))) << qint64(0) << Verdict::Malformed;
    // Must be refused rather than cut down to 1000, which would pass.
    QTest::newRow("signed, serial fraction") << signedBy(with("serial", 1000.5)) << qint64(0) << Verdict::Malformed;
    QTest::newRow("signed, three-part version")
        << signedBy(with("version", QStringLiteral("13.7.6"))) << qint64(0) << Verdict::Malformed;
    QTest::newRow("signed, http installer")
        << signedBy(with("installer_url", QStringLiteral("http://shop.example/a.exe"))) << qint64(0)
        << Verdict::Malformed;
    QTest::newRow("signed, installer URL with credentials")
        << signedBy(with("installer_url", QStringLiteral("https://user:pw@shop.example/a.exe"))) << qint64(0)
        << Verdict::Malformed;
    QTest::newRow("signed, file installer")
        << signedBy(with("installer_url", QStringLiteral("file:///C:/a.exe"))) << qint64(0) << Verdict::Malformed;
    QTest::newRow("signed, short sha256")
        << signedBy(with("installer_sha256", QString(63, QLatin1Char('a')))) << qint64(0) << Verdict::Malformed;
    QTest::newRow("signed, upper-case sha256")
        << signedBy(with("installer_sha256", QString(64, QLatin1Char('A')))) << qint64(0) << Verdict::Malformed;
    QTest::newRow("signed, size zero") << signedBy(with("installer_size", 0)) << qint64(0) << Verdict::Malformed;
    // One above the bound, to catch a comparison that is off by one.
    QTest::newRow("signed, size past the bound")
        << signedBy(with("installer_size", double(UpdateManifest::MaxInstallerBytes) + 1)) << qint64(0)
        << Verdict::Malformed;
    // QDateTime takes a time without a zone as local time, so its meaning would change with the
    // computer that reads it.
    QTest::newRow("signed, time without zone")
        << signedBy(with("expires", QStringLiteral("2026-06-29T08:00:00"))) << qint64(0) << Verdict::Malformed;
    // 29 May is before the published time and also before Now, so Expired would fit too. Malformed
    // is expected because the manifest is read and judged in itself before it is held against the
    // clock.
    QTest::newRow("signed, expires before published")
        << signedBy(with("expires", QStringLiteral("2026-05-29T08:00:00Z"))) << qint64(0) << Verdict::Malformed;
    QTest::newRow("signed, notes too long")
        << signedBy(with("notes", QString(UpdateManifest::MaxNotesLength + 1, QChar(0x4fee)))) << qint64(0)
        << Verdict::Malformed;
    // Trailing blanks leave the JSON valid and they are signed along with it, so only the size can
    // be the reason. The reply as a whole still fits the envelope's own limit, or the verdict
    // would be TooLarge.
    QTest::newRow("signed, oversized manifest")
        << signedBy(good + QByteArray(UpdateManifest::MaxBytes, ' ')) << qint64(0) << Verdict::Malformed;
    // Blanks alone would otherwise be NotSigned, so this also shows that the size is checked
    // before the content.
    QTest::newRow("oversized reply") << raw(QByteArray(UpdateEnvelope::MaxBytes + 1, ' ')) << qint64(0)
                                     << Verdict::TooLarge;
    QTest::newRow("manifest without envelope") << raw(good) << qint64(0) << Verdict::NotSigned;
    QTest::newRow("signature missing") << raw(
        json(QJsonObject{{QStringLiteral("manifest"), QString::fromLatin1(good.toBase64())}}))
                                       << qint64(0) << Verdict::NotSigned;
    QTest::newRow("signature 63 bytes") << raw(envelope(good, QByteArray(63, 'x'))) << qint64(0) << Verdict::NotSigned;
    // QByteArray::fromBase64 skips characters outside the alphabet by default, so a lenient reader
    // would decode this to some bytes and arrive at another verdict.
    QTest::newRow("manifest not base64") << raw("{\"manifest\": \"not*base64\", \"signature\": \""
                                                + QByteArray(64, 'x').toBase64() + "\"}")
                                         << qint64(0) << Verdict::NotSigned;
    QTest::newRow("empty reply") << raw(QByteArray()) << qint64(0) << Verdict::NotSigned;
    QTest::newRow("HTML error page") << raw("<html><body>502 Bad Gateway</body></html>") << qint64(0)
                                     << Verdict::NotSigned;
}

void UpdateVerifierTest::verdicts()
{
    QFETCH(MakeBody, make);
    QFETCH(qint64, seenSerial);
    QFETCH(Verdict, verdict);

    UpdateState state;
    // Stands for what earlier checks have stored; 0 means that no serial was seen yet.
    state.raiseSerial(seenSerial);
    const UpdateVerifier verifier(vendorPublic, FourPartVersion::parse(Running));
    const UpdateVerifier::Result result = verifier.check(make(this), Now, state);
    QCOMPARE(result.verdict, verdict);
    // A refused manifest must come back invalid, so that a caller who overlooks the verdict finds
    // no installer address to use.
    QCOMPARE(result.manifest.isValid(), verdict == Verdict::Accepted);
    if (verdict == Verdict::Accepted) {
        QCOMPARE(result.manifest.version.toString(), QStringLiteral("13.7.5.2"));
        // The manifest holds the hash as 64 hex digits and the result as 32 raw bytes: each "aa"
        // becomes 0xaa.
        QCOMPARE(result.manifest.installerSha256, QByteArray(32, char(0xaa)));
        QCOMPARE(result.manifest.notes, QStringLiteral("修复了若干问题。"));
    }
}

void UpdateVerifierTest::logsOneLinePerVerdict()
{
    UpdateState state;
    const UpdateVerifier verifier(vendorPublic, FourPartVersion::parse(Running));
    TestHelpers::LogCapture log;
    verifier.check(sign(with("expires", QStringLiteral("2026-06-01T00:00:00Z")), vendorKey), Now, state);
    // Comparing the whole list, not searching it, is what proves there is a single line; its level
    // is checked with it. The log is cleared between the checks for the same reason.
    QCOMPARE(log.lines(), QStringList{QStringLiteral("[WARNING] update manifest refused: expired")});
    log.clear();
    verifier.check(sign(json(goodManifest()), otherKey), Now, state);
    QCOMPARE(log.lines(), QStringList{QStringLiteral("[WARNING] update manifest refused: signature does not verify")});
    log.clear();
    verifier.check(sign(json(goodManifest()), vendorKey), Now, state);
    QCOMPARE(log.lines(), QStringList{QStringLiteral("[INFO] update offered: \"13.7.5.2\" serial 1000")});
}

void UpdateVerifierTest::serialRaisedOnlyByCurrentWord()
{
    // A signed manifest that is current raises the bar, even when it offers
    // nothing newer; one that is refused (expired, other product) leaves it.
    UpdateState state;
    const UpdateVerifier verifier(vendorPublic, FourPartVersion::parse(Running));
    verifier.check(sign(with("serial", 50), vendorKey), Now, state);
    QCOMPARE(state.highestSerial(), qint64(50));

    // Built by hand because with() replaces only one field.
    QJsonObject notNewer = goodManifest();
    notNewer.insert(QStringLiteral("version"), Running);
    notNewer.insert(QStringLiteral("serial"), 60);
    // The verdict is a refusal, but the bar still moves from 50 to 60: the manifest is genuine and
    // current, and merely offers nothing newer.
    QCOMPARE(verifier.check(sign(json(notNewer), vendorKey), Now, state).verdict, Verdict::NotNewer);
    QCOMPARE(state.highestSerial(), qint64(60));

    QJsonObject expired = goodManifest();
    expired.insert(QStringLiteral("serial"), 70);
    expired.insert(QStringLiteral("expires"), QStringLiteral("2026-05-31T00:00:00Z"));
    QCOMPARE(verifier.check(sign(json(expired), vendorKey), Now, state).verdict, Verdict::Expired);
    // If a serial counted before the signature was verified, anybody's document could raise the
    // bar past the vendor's real manifests and stop updates. After 70 and 80 it must still be 60.
    QCOMPARE(verifier.check(sign(with("serial", 80), otherKey), Now, state).verdict, Verdict::BadSignature);
    QCOMPARE(state.highestSerial(), qint64(60));

    // The bar holds across runs: a fresh reader of the settings sees it.
    QCOMPARE(UpdateState().highestSerial(), qint64(60));
    QCOMPARE(verifier.check(sign(with("serial", 59), vendorKey), Now, state).verdict, Verdict::OlderSerial);
}

void UpdateVerifierTest::signatureNeedsP256Key()
{
    const UpdateEnvelope good = UpdateEnvelope::read(sign(json(goodManifest()), vendorKey));
    QVERIFY(good.isValid());
    // The control: this key, manifest and signature verify together, so each refusal below is due
    // to the key that was swapped in.
    QVERIFY(ManifestSignature::verify(vendorPublic, good.manifest, good.signature));
    // The same key as a certificate or with its PEM damaged is no key.
    QByteArray damaged = vendorPublic;
    // The line "-----BEGIN PUBLIC KEY-----" and its line break take 27 characters, so index 40
    // lies in the base64 text. One letter replaces another, so the text still decodes and it is
    // the key inside that is damaged.
    damaged[40] = damaged.at(40) == 'A' ? 'B' : 'A';
    QVERIFY(!ManifestSignature::verify(damaged, good.manifest, good.signature));
    QVERIFY(!ManifestSignature::verify(QByteArray(), good.manifest, good.signature));
    // A P-384 key is refused outright, whatever the signature.
    const QString p384 =
        signer.makeKey(QStringLiteral("p384.pem"),
                       {QStringLiteral("ecparam"), QStringLiteral("-name"), QStringLiteral("secp384r1"),
                        QStringLiteral("-genkey"), QStringLiteral("-noout")});
    const QByteArray p384Public = UpdateSigner::publicHalf(p384);
    // Makes sure openssl really produced a key; an empty one would be refused as well and prove
    // nothing about the curve.
    QVERIFY(p384Public.startsWith("-----BEGIN PUBLIC KEY-----"));
    QVERIFY(!ManifestSignature::verify(p384Public, good.manifest, good.signature));
}

void UpdateVerifierTest::scriptBuildsAcceptedManifest()
{
    // The script's own manifest, made from an installer, passes the client's
    // reader and rules, and states the installer's true size and SHA-256.
    const QByteArray installer = QByteArray("MZ") + QByteArray(5000, 'i');
    QFile file(signer.path(QStringLiteral("setup.exe")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(installer);
    // Closing writes out the buffered bytes before the script opens the file by name.
    file.close();
    QFile notes(signer.path(QStringLiteral("notes.txt")));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    // The line break at the end is there on purpose: the notes expected below come without it.
    notes.write(QStringLiteral("修复若干问题\n").toUtf8());
    notes.close();
    int exitCode = -1;
    const QByteArray body = signer.run({QStringLiteral("--installer"), file.fileName(), QStringLiteral("--url"),
                                        QStringLiteral("https://shop.example/setup.exe"), QStringLiteral("--version"),
                                        QStringLiteral("13.7.5.2"), QStringLiteral("--notes"), notes.fileName(),
                                        QStringLiteral("--platform"), UpdateRules::platform(),
                                        QStringLiteral("--serial"), QStringLiteral("77")},
                                       vendorKey, &exitCode);
    QCOMPARE(exitCode, 0);
    UpdateState state;
    const UpdateVerifier verifier(vendorPublic, FourPartVersion::parse(Running));
    // The real time instead of Now, because the script dates the manifest by the clock of the run.
    const UpdateVerifier::Result result = verifier.check(body, QDateTime::currentDateTimeUtc(), state);
    QCOMPARE(result.verdict, Verdict::Accepted);
    // 2 bytes of "MZ" and 5000 of filling: 5002 in all.
    QCOMPARE(result.manifest.installerSize, qint64(installer.size()));
    QCOMPARE(result.manifest.installerSha256, QCryptographicHash::hash(installer, QCryptographicHash::Sha256));
    QCOMPARE(result.manifest.serial, qint64(77));
    QCOMPARE(result.manifest.notes, QStringLiteral("修复若干问题"));
    // No expiry is passed to the script, so this tests its default. The limit of 29 days leaves
    // room for the time that passes between the script's run and this line.
    QVERIFY(result.manifest.expires > QDateTime::currentDateTimeUtc().addDays(29));
}

void UpdateVerifierTest::scriptStopsWithoutKey()
{
    // Starts as success, so the 1 expected below must come from the script's run. The empty key
    // path in the call stands for no key given.
    int exitCode = 0;
    const QByteArray out = signer.run({QStringLiteral("--manifest"), vendorKey}, QString(), &exitCode);
    QCOMPARE(exitCode, 1);
    QVERIFY(out.isEmpty());
    // Another kind of key (RSA) is refused before anything is written.
    const QString rsa = signer.makeKey(
        QStringLiteral("rsa.pem"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA")});
    QFile manifest(signer.path(QStringLiteral("m.json")));
    QVERIFY(manifest.open(QIODevice::WriteOnly));
    // A manifest that is in order, so that the kind of key is the only thing left to refuse.
    manifest.write(json(goodManifest()));
    manifest.close();
    QVERIFY(signer.run({QStringLiteral("--manifest"), manifest.fileName()}, rsa, &exitCode).isEmpty());
    QCOMPARE(exitCode, 1);
}

void UpdateVerifierTest::versions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("parsed"); // empty: not a version

    QTest::newRow("plain") << "13.7.5.1"
                           << "13.7.5.1";
    QTest::newRow("zeros") << "0.0.0.0"
                           << "0.0.0.0";
    QTest::newRow("largest") << "65535.65535.65535.65535"
                             << "65535.65535.65535.65535";
    QTest::newRow("leading zeros") << "013.07.5.1"
                                   << "13.7.5.1";
    // One above 65535, the largest value a part may have.
    QTest::newRow("past 65535") << "65536.0.0.0" << QString();
    QTest::newRow("three parts") << "13.7.5" << QString();
    QTest::newRow("five parts") << "13.7.5.1.0" << QString();
    QTest::newRow("empty part") << "13..5.1" << QString();
    QTest::newRow("sign") << "+13.7.5.1" << QString();
    QTest::newRow("negative") << "13.-7.5.1" << QString();
    QTest::newRow("blank") << "13.7.5.1 " << QString();
    // The last character is a full-width digit, U+FF11. QChar::isDigit() accepts it, so the parser
    // has to insist on ASCII digits.
    QTest::newRow("wide digits") << QStringLiteral("13.7.5.１") << QString();
    // The value would be 1, yet six digits are refused, while the three of "013" pass. The largest
    // part, 65535, needs five.
    QTest::newRow("many digits") << "13.7.5.000001" << QString();
}

void UpdateVerifierTest::versions()
{
    QFETCH(QString, text);
    QFETCH(QString, parsed);
    const FourPartVersion version = FourPartVersion::parse(text);
    QCOMPARE(version.isValid(), !parsed.isEmpty());
    // An invalid version prints as an empty text, so one comparison serves both kinds of row.
    QCOMPARE(version.toString(), parsed);
    if (version.isValid()) {
        QVERIFY(FourPartVersion() < version);
        QVERIFY(!(version < version));
    }
}

void UpdateVerifierTest::checkOncePerDay()
{
    UpdateState state;
    // With the settings cleared by init() there is no earlier check, and the first one is due at
    // once.
    QVERIFY(state.checkDue(Now));
    state.setLastCheck(Now);
    // Asks a new UpdateState, so the time of the last check must have reached the settings and not
    // just the object. 23 hours are too few; exactly 24 are enough.
    QVERIFY(!UpdateState().checkDue(Now.addSecs(23 * 3600)));
    QVERIFY(UpdateState().checkDue(Now.addSecs(24 * 3600)));
    // A clock set back before the last check does not stop checks for good.
    QVERIFY(UpdateState().checkDue(Now.addDays(-2)));
}

// Nothing here draws or needs a window, so a QCoreApplication will do and the test runs without a
// display.
QTEST_GUILESS_MAIN(UpdateVerifierTest)
#include "tst_updateverifier.moc"
