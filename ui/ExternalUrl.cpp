/*
 * Checks a link's scheme before handing it to the desktop; true means the link was accepted, not
 * that a browser opened.
 */
#include "ui/ExternalUrl.h"

#include "api/HttpUrl.h"

#include <QDebug>
#include <QDesktopServices>
#include <QUrl>

namespace ExternalUrl {

bool open(const QString& link)
{
    const QUrl url(link, QUrl::TolerantMode);
    if (!HttpUrl::isHttp(url)) {
        qDebug() << "[WARNING] refused to open link:" << link;
        return false;
    }
    QDesktopServices::openUrl(url);
    return true;
}

} // namespace ExternalUrl
