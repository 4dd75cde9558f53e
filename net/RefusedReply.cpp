#include "net/RefusedReply.h"

#include <QMetaObject>
#include <QUrl>

RefusedReply::RefusedReply(const QUrl& url, const QString& why, QObject* parent)
    : QNetworkReply(parent)
{
    setUrl(url);
    setError(QNetworkReply::ProtocolUnknownError, why);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    // Queued, so that the caller has connected to the reply before it ends.
    QMetaObject::invokeMethod(
        this,
        [this] {
            setFinished(true);
            emit errorOccurred(error());
            emit finished();
        },
        Qt::QueuedConnection);
}

void RefusedReply::abort() {}

qint64 RefusedReply::readData(char*, qint64)
{
    return -1;
}
