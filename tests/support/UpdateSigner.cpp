/*
 * Makes key pairs with the openssl program and signs manifests by running the script that
 * VESKARO_SIGN_UPDATE_MANIFEST names. The constructor prepares two private keys and the public
 * half of the first in a temporary directory; ask isValid() before signing, as it tells whether
 * that worked. sign() writes the manifest there and hands its path to run(), which passes the key
 * through the environment. Failures come back as empty results or an exit code, not as exceptions.
 */
#include "support/UpdateSigner.h"

#include "api/UpdateRules.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

const QStringList P256{QStringLiteral("ecparam"), QStringLiteral("-name"), QStringLiteral("prime256v1"),
                       QStringLiteral("-genkey"), QStringLiteral("-noout")};

} // namespace

UpdateSigner::UpdateSigner()
{
    // Without the directory or the script, ok stays false and openssl is not started.
    if (!dir.isValid() || !QFile::exists(qEnvironmentVariable("VESKARO_SIGN_UPDATE_MANIFEST")))
        return;
    vendor = makeKey(QStringLiteral("vendor.pem"), P256);
    other = makeKey(QStringLiteral("other.pem"), P256);
    vendorPublic = publicHalf(vendor);
    ok = !vendor.isEmpty() && !other.isEmpty() && vendorPublic.startsWith("-----BEGIN PUBLIC KEY-----");
}

QJsonObject UpdateSigner::manifest()
{
    // One reading of the clock serves both dates, so they lie exactly thirty days apart.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return QJsonObject{
        {QStringLiteral("product"), UpdateRules::product()},
        {QStringLiteral("platform"), UpdateRules::platform()},
        {QStringLiteral("version"), QStringLiteral("13.7.5.2")},
        {QStringLiteral("installer_url"),
         QStringLiteral("https://shop.example/veskaro-assistant-13.7.5.2-win64-setup.exe")},
        {QStringLiteral("installer_size"), 1234567},
        {QStringLiteral("installer_sha256"), QString(64, QLatin1Char('a'))},
        {QStringLiteral("notes"), QStringLiteral("修复了若干问题。")},
        {QStringLiteral("serial"), 1000},
        {QStringLiteral("published"), now.addDays(-2).toString(Qt::ISODate)},
        {QStringLiteral("expires"), now.addDays(28).toString(Qt::ISODate)},
    };
}

QByteArray UpdateSigner::json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson();
}

// The output option is appended here, so genArguments hold only the command and its own options.
// Returns the key file's path, or an empty string when openssl fails or takes over 30 seconds.
QString UpdateSigner::makeKey(const QString& name, const QStringList& genArguments) const
{
    const QString file = dir.filePath(name);
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), QStringList(genArguments) << QStringLiteral("-out") << file);
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
        return QString();
    return file;
}

QByteArray UpdateSigner::publicHalf(const QString& keyFile)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("pkey"), QStringLiteral("-in"), keyFile, QStringLiteral("-pubout")});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        return QByteArray();
    return openssl.readAllStandardOutput();
}

QByteArray UpdateSigner::run(const QStringList& arguments, const QString& key, int* exitCode) const
{
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without the removal, a key inherited from the test's own environment would reach the script
    // when the caller wants none.
    if (key.isEmpty())
        environment.remove(QStringLiteral("VESKARO_UPDATE_KEY"));
    else
        environment.insert(QStringLiteral("VESKARO_UPDATE_KEY"), key);
    script.setProcessEnvironment(environment);
    // The script's errors go to the test's error output, so the returned bytes hold standard
    // output only.
    script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    script.start(qEnvironmentVariable("VESKARO_SIGN_UPDATE_MANIFEST"), arguments);
    const bool finished = script.waitForFinished(60000);
    // -1 marks a script that did not start, timed out or crashed.
    if (exitCode)
        *exitCode = finished && script.exitStatus() == QProcess::NormalExit ? script.exitCode() : -1;
    return script.readAllStandardOutput();
}

QByteArray UpdateSigner::sign(const QByteArray& manifest, const QString& key) const
{
    // Each call overwrites the same manifest.json, so calls on one signer must not overlap.
    QFile file(dir.filePath(QStringLiteral("manifest.json")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(manifest) != manifest.size())
        return QByteArray();
    // Closing flushes the buffered bytes; the script could otherwise read an incomplete file.
    file.close();
    int exitCode = -1;
    const QByteArray out = run({QStringLiteral("--manifest"), file.fileName()}, key, &exitCode);
    return exitCode == 0 ? out : QByteArray();
}
