#pragma once

#include <QJsonObject>
#include <QString>
#include <QVector>

// How every payload key of the shop API is read. A missing or mistyped key never
// stops a handling: it reads as 0, empty text, false or an empty list.
namespace JsonValue {

// A JSON number with an integral value that fits in 32 bits; anything else is 0.
int readInt(const QJsonObject& object, const QString& key);

// A JSON string; numbers are not turned into text.
QString readText(const QJsonObject& object, const QString& key);

// An amount in yuan travels as a JSON string holding a decimal number ("199.00").
// A JSON number, text that is no finite number, or a missing key reads as 0.
double readAmount(const QJsonObject& object, const QString& key);

// JSON true or false only.
bool readFlag(const QJsonObject& object, const QString& key);

// A JSON array; elements that are not objects read as empty objects.
QVector<QJsonObject> readList(const QJsonObject& object, const QString& key);

} // namespace JsonValue
