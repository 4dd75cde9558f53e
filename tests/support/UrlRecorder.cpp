/*
 * Registers itself as the QDesktopServices handler for each given scheme, collects the URLs that
 * open() receives in order of arrival, and unregisters the schemes on destruction.
 */
#include "support/UrlRecorder.h"

#include <QDesktopServices>

UrlRecorder::UrlRecorder(const QStringList& schemes)
    : schemes(schemes)
{
    for (const QString& scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, this, "open");
}

UrlRecorder::~UrlRecorder()
{
    for (const QString& scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

QList<QUrl> UrlRecorder::opened() const
{
    return urls;
}

void UrlRecorder::clear()
{
    urls.clear();
}

void UrlRecorder::open(const QUrl& url)
{
    urls.append(url);
}
