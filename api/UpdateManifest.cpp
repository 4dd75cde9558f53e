/*
 * Reads an update manifest from JSON bytes, one key after another, through helpers that check type
 * and range together. The first key that fails ends the reading: invalid() names it in the error
 * text and returns a fresh manifest, so no half-filled one gets out. The valid flag is set only
 * once the last key has passed.
 */
#include "api/UpdateManifest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>

namespace {

// The largest integer a JSON number (a double) holds exactly.
constexpr double MaxExactInteger = 9007199254740992.0;

// The text is stored before its length is tested, so on false the output may hold overlong text
// and must not be used.
bool readText(const QJsonObject& object, const char* key, int maxLength, QString* out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return false;
    *out = value.toString();
    return out->size() <= maxLength;
}

bool readCount(const QJsonObject& object, const char* key, double max, qint64* out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    // The lower bound of 1 refuses zero and negative counts, and floor refuses fractions such as
    // 1.5. Together with max this makes the cast below exact.
    if (!std::isfinite(number) || number < 1 || number > max || std::floor(number) != number)
        return false;
    *out = static_cast<qint64>(number);
    return true;
}

bool readTime(const QJsonObject& object, const char* key, QDateTime* out)
{
    QString text;
    if (!readText(object, key, 40, &text))
        return false;
    // A time without a zone would be read as local time, which differs
    // between buyers: only times with a zone ("Z" or "+08:00") count.
    *out = QDateTime::fromString(text, Qt::ISODate);
    return out->isValid() && out->timeSpec() != Qt::LocalTime;
}

bool readSha256(const QJsonObject& object, QByteArray* out)
{
    QString text;
    if (!readText(object, "installer_sha256", 64, &text) || text.size() != 64)
        return false;
    // fromHex skips characters that are not hex digits, so they are refused here first. Upper-case
    // digits are refused too, which leaves one spelling for each hash.
    for (const QChar c : text) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool lowerHex = c >= QLatin1Char('a') && c <= QLatin1Char('f');
        if (!digit && !lowerHex)
            return false;
    }
    *out = QByteArray::fromHex(text.toLatin1());
    // Two hex digits make one byte, so 64 digits give the 32 bytes of a SHA-256 hash.
    return out->size() == 32;
}

bool readInstallerUrl(const QJsonObject& object, QUrl* out)
{
    QString text;
    if (!readText(object, "installer_url", 2000, &text))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    // Only https carries the installer; credentials in the URL would be sent
    // to whatever host it names, so a URL with them is no installer URL.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || !url.userInfo().isEmpty()
        || url.isRelative())
        return false;
    *out = url;
    return true;
}

UpdateManifest invalid(QString* error, const char* why)
{
    // The error pointer is optional, and it is written only on failure; a successful read leaves
    // the caller's text as it was.
    if (error)
        *error = QString::fromLatin1(why);
    return UpdateManifest();
}

} // namespace

UpdateManifest UpdateManifest::read(const QByteArray& bytes, QString* error)
{
    // Tested before parsing, so an oversized document costs no parser work; exactly 65536 bytes
    // still pass.
    if (bytes.size() > MaxBytes)
        return invalid(error, "too large");
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return invalid(error, "not a JSON object");
    const QJsonObject object = document.object();

    UpdateManifest manifest;
    QString versionText;
    if (!readText(object, "product", 100, &manifest.product) || manifest.product.isEmpty())
        return invalid(error, "product");
    if (!readText(object, "platform", 100, &manifest.platform) || manifest.platform.isEmpty())
        return invalid(error, "platform");
    // The longest version is "65535.65535.65535.65535": four times five digits and three dots make
    // 23 characters.
    if (!readText(object, "version", 23, &versionText))
        return invalid(error, "version");
    manifest.version = FourPartVersion::parse(versionText);
    if (!manifest.version.isValid())
        return invalid(error, "version");
    if (!readInstallerUrl(object, &manifest.installerUrl))
        return invalid(error, "installer_url");
    if (!readCount(object, "installer_size", double(MaxInstallerBytes), &manifest.installerSize))
        return invalid(error, "installer_size");
    if (!readSha256(object, &manifest.installerSha256))
        return invalid(error, "installer_sha256");
    // Unlike product and platform, notes may be empty, but the key must be present as a string.
    if (!readText(object, "notes", MaxNotesLength, &manifest.notes))
        return invalid(error, "notes");
    // Past this bound neighbouring integers can read as the same double, and serials have to stay
    // distinct because UpdateRules orders manifests by them.
    if (!readCount(object, "serial", MaxExactInteger, &manifest.serial))
        return invalid(error, "serial");
    if (!readTime(object, "published", &manifest.published))
        return invalid(error, "published");
    // The times compare as instants, whatever their zones: published 10:00Z with expires
    // 18:00+08:00 is the same moment and is refused.
    if (!readTime(object, "expires", &manifest.expires) || manifest.expires <= manifest.published)
        return invalid(error, "expires");
    manifest.valid = true;
    return manifest;
}
