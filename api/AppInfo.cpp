/*
 * Fills an AppInfo from one JSON object through the JsonValue readers, so a missing or mistyped
 * key leaves 0 or empty text and the conversion itself has no failure result.
 */
#include "api/AppInfo.h"

#include "api/JsonValue.h"

AppInfo AppInfo::fromJson(const QJsonObject& entry)
{
    using namespace JsonValue;
    AppInfo info;
    info.id = readInt(entry, QStringLiteral("id"));
    info.appName = readText(entry, QStringLiteral("app_name"));
    info.logo = readText(entry, QStringLiteral("logo"));
    info.detailLogo = readText(entry, QStringLiteral("detail_logo"));
    info.backgroundImage = readText(entry, QStringLiteral("background_image"));
    info.leftDownImage = readText(entry, QStringLiteral("left_down_image"));
    info.interview = readText(entry, QStringLiteral("interview"));
    return info;
}
