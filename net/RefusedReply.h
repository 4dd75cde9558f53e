#pragma once

#include <QNetworkReply>

class QUrl;

// The reply for a request the gate will not open: it finishes with an error on
// the next turn of the event loop, with no body, as a failed download does.
class RefusedReply : public QNetworkReply
{
    Q_OBJECT

public:
    RefusedReply(const QUrl& url, const QString& why, QObject* parent);

    void abort() override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
};
