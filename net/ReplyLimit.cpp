#include "net/ReplyLimit.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
const char* const TooLargeProperty = "veskaroBodyLimit";

void cut(QNetworkReply* reply, qint64 maxBytes)
{
    if (reply->isFinished() || reply->property(TooLargeProperty).isValid())
        return;
    reply->setProperty(TooLargeProperty, maxBytes);
    reply->abort();
}
} // namespace

void ReplyLimit::prepare(QNetworkRequest& request)
{
    request.setRawHeader("Accept-Encoding", "identity");
}

void ReplyLimit::watch(QNetworkReply* reply, qint64 maxBytes)
{
    // An announced length past the bound ends the reply before its body comes.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, maxBytes] {
        bool known = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > maxBytes)
            cut(reply, maxBytes);
    });
    // Nobody reads before the reply has finished, so what is buffered is what
    // came so far, after any content decoding: chunked and compressed bodies
    // are bounded too. readyRead comes for every piece (progress signals are
    // throttled and may come only at the end).
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, maxBytes] {
        if (reply->bytesAvailable() > maxBytes)
            cut(reply, maxBytes);
    });
}

QString ReplyLimit::errorString(const QNetworkReply* reply)
{
    const QVariant limit = reply->property(TooLargeProperty);
    if (limit.isValid())
        return QStringLiteral("Reply body larger than %1 bytes").arg(limit.toLongLong());
    return reply->errorString();
}
