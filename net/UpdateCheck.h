#pragma once

#include "api/UpdateManifest.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

class QNetworkReply;
class QUrl;

// One look for a newer version: fetches the signed update document (at most
// once a day per user), hands it to UpdateVerifier and reports an accepted
// manifest. The request is a bare GET: no cookies, no query, no body, nothing
// about the buyer. It goes through RequestGate like every request of the
// client. Every outcome but an offer ends with one log line.
class UpdateCheck : public QObject
{
    Q_OBJECT

public:
    UpdateCheck(const QByteArray& publicKeyPem, QObject* parent = nullptr);

    // Starts the check unless one ran in the last day; false when it does not
    // start (the URL is empty or not due), with a log line saying why.
    bool start(const QString& url);

signals:
    void offered(const UpdateManifest& manifest);
    // Once per started check, after offered() or a refusal.
    void finished();

private:
    // The one place the update check sends a request.
    QNetworkReply* fetch(const QUrl& url);
    void replyFinished(QNetworkReply* reply);

    QByteArray publicKeyPem;
};
