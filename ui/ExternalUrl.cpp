#include "ui/ExternalUrl.h"

#include <QDebug>
#include <QDesktopServices>
#include <QUrl>

namespace ExternalUrl {

bool open(const QString& link)
{
    const QUrl url(link, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qDebug() << "[WARNING] refused to open link:" << link;
        return false;
    }
    QDesktopServices::openUrl(url);
    return true;
}

} // namespace ExternalUrl
