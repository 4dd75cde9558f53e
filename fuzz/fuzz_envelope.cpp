// Any reply body through the envelope and every record and value reader the
// handlings use on its payload.

#include "FuzzCheck.h"
#include "FuzzWholeInput.h"

#include "api/AppInfo.h"
#include "api/GoodsInfo.h"
#include "api/JsonValue.h"
#include "api/ResponseEnvelope.h"

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

#include <cmath>

namespace {

// The four key lists sort names by the reader that readEveryKey checks them with. Each list is a
// static local, built on the first call and shared by all later inputs, and nothing changes it.
const QStringList& intKeys()
{
    static const QStringList keys{QStringLiteral("id"), QStringLiteral("status"), QStringLiteral("code"),
                                  QStringLiteral("app_id")};
    return keys;
}

const QStringList& textKeys()
{
    static const QStringList keys{QStringLiteral("msg"),        QStringLiteral("order_no"),
                                  QStringLiteral("qrcode"),     QStringLiteral("update_time"),
                                  QStringLiteral("updated_at"), QStringLiteral("version"),
                                  QStringLiteral("app_name")};
    return keys;
}

const QStringList& amountKeys()
{
    static const QStringList keys{QStringLiteral("price"), QStringLiteral("discount_coupon"),
                                  QStringLiteral("order_price")};
    return keys;
}

const QStringList& flagKeys()
{
    static const QStringList keys{QStringLiteral("is_pay"), QStringLiteral("is_coupon")};
    return keys;
}

void readEveryKey(const QJsonObject& object)
{
    using namespace JsonValue;
    for (const QString& key : intKeys()) {
        const int value = readInt(object, key);
        // Only a JSON number of exactly that value may give a non-zero integer.
        FUZZ_CHECK(value == 0 || object.value(key).toDouble() == value);
    }
    for (const QString& key : textKeys()) {
        const QString text = readText(object, key);
        FUZZ_CHECK(text.isEmpty() || object.value(key).isString());
    }
    for (const QString& key : amountKeys()) {
        // Amounts count only as JSON strings: the number 12.5 must read as 0.0. Infinity and NaN
        // must not get through whatever the text says.
        const double amount = readAmount(object, key);
        FUZZ_CHECK(std::isfinite(amount));
        FUZZ_CHECK(amount == 0.0 || object.value(key).isString());
    }
    for (const QString& key : flagKeys()) {
        // Only a true answer is checked, so the number 1 or the text "true" has to read as false.
        if (readFlag(object, key))
            FUZZ_CHECK(object.value(key).isBool());
    }
    // Every key the object holds, under every reading, including unknown ones.
    for (const QString& key : object.keys()) {
        (void)readInt(object, key);
        (void)readText(object, key);
        // The other calls drop their results, as they are here only to run the readers on
        // arbitrary names and types; finiteness is the one property checked.
        FUZZ_CHECK(std::isfinite(readAmount(object, key)));
        (void)readFlag(object, key);
        (void)readList(object, key);
    }
}

} // namespace

void fuzzWholeInput(const QByteArray& body)
{
    const ResponseEnvelope envelope = ResponseEnvelope::parse(body);

    // A body that is no JSON object must leave nothing behind, so the reads below then work on an
    // empty object.
    if (envelope.kind == ResponseEnvelope::Kind::InvalidJson || envelope.kind == ResponseEnvelope::Kind::NotAnObject)
        FUZZ_CHECK(envelope.payload.isEmpty() && envelope.message.isEmpty());
    if (envelope.kind == ResponseEnvelope::Kind::Success)
        FUZZ_CHECK(envelope.message.isEmpty());

    // Not limited to Success: the payload has to be readable whatever kind the envelope reports.
    readEveryKey(envelope.payload);
    const QVector<QJsonObject> entries = JsonValue::readList(envelope.payload, QStringLiteral("list"));
    for (const QJsonObject& entry : entries) {
        // Each entry goes to both record readers whatever its shape, so both also meet entries
        // that lack their fields.
        const AppInfo app = AppInfo::fromJson(entry);
        FUZZ_CHECK(app.id == JsonValue::readInt(entry, QStringLiteral("id")));
        const GoodsInfo goods = GoodsInfo::fromJson(entry);
        FUZZ_CHECK(std::isfinite(goods.price) && std::isfinite(goods.discountCoupon));
        readEveryKey(entry);
    }
}
