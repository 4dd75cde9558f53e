/*
 * Loads four URLs from environment variables with built-in defaults and keeps them in one static
 * Values behind the getters. What is stored is either a normalised http(s) URL or empty text.
 * Later changes to the environment take effect only through reload.
 */
#include "api/ShopSettings.h"

#include "api/HttpUrl.h"

#include <QDebug>
#include <QUrl>

namespace {

QString setting(const char* variable, const char* builtIn)
{
    const QString fallback = QString::fromUtf8(builtIn);
    if (!qEnvironmentVariableIsSet(variable))
        return ShopSettings::normalizedHttpUrl(fallback);
    const QString text = qEnvironmentVariable(variable);
    const QString normalized = ShopSettings::normalizedHttpUrl(text);
    // A set but unusable variable is logged and replaced by the default, so a typing slip does not
    // leave the setting empty.
    if (normalized.isEmpty()) {
        qDebug() << "[WARNING] setting ignored, not an absolute http(s) URL:" << variable << text;
        return ShopSettings::normalizedHttpUrl(fallback);
    }
    return normalized;
}

// Unlike the others, this setting may be switched off: VESKARO_UPDATE_CHECK=0,
// or VESKARO_UPDATE_URL set to nothing.
QString updateSetting()
{
    if (qEnvironmentVariable("VESKARO_UPDATE_CHECK") == QLatin1String("0"))
        return QString();
    // Blank text has to be caught before setting(), which would treat it as unusable and bring the
    // default back.
    if (qEnvironmentVariableIsSet("VESKARO_UPDATE_URL")
        && qEnvironmentVariable("VESKARO_UPDATE_URL").trimmed().isEmpty())
        return QString();
    return setting("VESKARO_UPDATE_URL", VESKARO_DEFAULT_UPDATE_URL);
}

} // namespace

QString ShopSettings::apiBaseUrl()
{
    return values().apiBaseUrl;
}

QString ShopSettings::beaconUrl()
{
    return values().beaconUrl;
}

QString ShopSettings::supportChatUrl()
{
    return values().supportChatUrl;
}

QString ShopSettings::updateUrl()
{
    return values().updateUrl;
}

void ShopSettings::reload()
{
    values() = load();
}

QString ShopSettings::normalizedHttpUrl(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!HttpUrl::isHttp(url))
        return QString();
    // QUrl already lowers scheme and host; only the trailing slashes remain.
    QString normalized = url.toString();
    while (normalized.endsWith(QLatin1Char('/')))
        normalized.chop(1);
    return normalized;
}

ShopSettings::Values& ShopSettings::values()
{
    // Filled on the first call and returned by reference, so reload can overwrite the same object
    // the getters read.
    static Values current = load();
    return current;
}

ShopSettings::Values ShopSettings::load()
{
    return {setting("VESKARO_API_BASE_URL", VESKARO_DEFAULT_API_BASE_URL),
            setting("VESKARO_BEACON_URL", VESKARO_DEFAULT_BEACON_URL),
            setting("VESKARO_SUPPORT_CHAT_URL", VESKARO_DEFAULT_SUPPORT_CHAT_URL), updateSetting()};
}
