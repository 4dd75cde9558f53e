/*
 * Reads typed values out of a JSON object. Each reader checks the JSON type first and falls back
 * to a neutral value, so a caller cannot tell a missing key from a real 0, empty text or false.
 */
#include "api/JsonValue.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

namespace JsonValue {

int readInt(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number)
        return 0;
    // This has to precede the cast, because converting an out-of-range double to int is undefined.
    // 20000.0 gives 20000; 2147483648 gives 0.
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(number);
}

QString readText(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

double readAmount(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return 0.0;
    bool ok = false;
    const double amount = value.toString().toDouble(&ok);
    return ok && std::isfinite(amount) ? amount : 0.0;
}

bool readFlag(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isBool() && value.toBool();
}

QVector<QJsonObject> readList(const QJsonObject& object, const QString& key)
{
    QVector<QJsonObject> list;
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        return list;
    const QJsonArray array = value.toArray();
    list.reserve(array.size());
    // Elements are converted but not dropped, so list positions match array positions.
    for (const QJsonValue& element : array)
        list.append(element.toObject());
    return list;
}

} // namespace JsonValue
