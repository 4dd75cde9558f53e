/*
 * Sorts a reply body into one of four kinds and picks the matching payload. The code must be a
 * JSON number: "20000" as a string reads as 0 and makes the reply a failure.
 */
#include "api/ResponseEnvelope.h"

#include "api/JsonValue.h"

#include <QJsonDocument>

ResponseEnvelope ResponseEnvelope::parse(const QByteArray& body)
{
    ResponseEnvelope envelope;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isNull())
        return envelope;
    if (!document.isObject()) {
        envelope.kind = Kind::NotAnObject;
        return envelope;
    }
    const QJsonObject top = document.object();
    if (JsonValue::readInt(top, QStringLiteral("code")) == SuccessCode) {
        envelope.kind = Kind::Success;
        // If data is missing or no object, the payload is empty but the reply still counts as a
        // success.
        envelope.payload = top.value(QStringLiteral("data")).toObject();
        return envelope;
    }
    envelope.kind = Kind::Failure;
    envelope.message = JsonValue::readText(top, QStringLiteral("msg"));
    envelope.payload = top;
    return envelope;
}
