/*
 * Accepts a URL only if it parses, names a host and uses http or https in either letter case.
 */
#include "api/HttpUrl.h"

#include <QLatin1String>
#include <QUrl>

namespace HttpUrl {

bool isHttp(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace HttpUrl
