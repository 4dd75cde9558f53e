/*
 * Splits an update envelope into manifest and signature bytes, checking form only and not whether
 * the signature matches. The valid flag is set last, so a failed read can leave decoded bytes in
 * the fields; isValid must be asked first.
 */
#include "api/UpdateEnvelope.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

bool decode(const QJsonObject& object, const char* key, QByteArray* out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return false;
    // The default decoding skips foreign characters; this option makes one of them fail the whole
    // value.
    const auto result =
        QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return false;
    *out = result.decoded;
    return true;
}

} // namespace

UpdateEnvelope UpdateEnvelope::read(const QByteArray& bytes)
{
    UpdateEnvelope envelope;
    if (bytes.size() > MaxBytes)
        return envelope;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return envelope;
    const QJsonObject object = document.object();
    if (!decode(object, "manifest", &envelope.manifest) || !decode(object, "signature", &envelope.signature))
        return envelope;
    // Empty text decodes without error, so an empty manifest needs its own test.
    envelope.valid = !envelope.manifest.isEmpty() && envelope.signature.size() == SignatureBytes;
    return envelope;
}
