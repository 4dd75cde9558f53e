#include "net/ReplyLimit.h"

#include <QNetworkReply>

namespace {
const char* const TooLargeProperty = "veskaroBodyLimit";
}

void ReplyLimit::watch(QNetworkReply* reply, qint64 maxBytes)
{
    // total is the announced length (-1 if none); received counts what came so
    // far, after any content decoding, so a compressed body is bounded too.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64 total) {
        if ((received > maxBytes || total > maxBytes) && reply->isRunning()) {
            reply->setProperty(TooLargeProperty, maxBytes);
            reply->abort();
        }
    });
}

QString ReplyLimit::errorString(const QNetworkReply* reply)
{
    const QVariant limit = reply->property(TooLargeProperty);
    if (limit.isValid())
        return QStringLiteral("Reply body larger than %1 bytes").arg(limit.toLongLong());
    return reply->errorString();
}
