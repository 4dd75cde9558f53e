#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>

class QNetworkReply;

// The one channel to the shop API. Posts JSON and reports every reply with its
// endpoint tag: the reply URL with the API base cut out, which for an API
// request is exactly the endpoint path that was posted.
class HttpClient : public QObject
{
    Q_OBJECT

public:
    explicit HttpClient(QObject* parent);
    ~HttpClient() override;

    // A path is appended to the API base as it stands; a text beginning with
    // "http" is a complete URL and used unchanged.
    void postRequest(const QString& pathOrUrl, const QByteArray& body);
    // The same, with what the caller needs back when the reply arrives: the
    // context is handed back unchanged with responseWithContext or
    // errorWithContext, so no receiver has to work out from the reply which
    // request it answers. The client never looks inside it.
    void postRequest(const QString& pathOrUrl, const QByteArray& body, const QVariant& context);

signals:
    void responseReceived(const QByteArray& response, QString url);
    void errorOccurred(const QString& error, QString url);
    // Every reply is reported by one of these as well, just before the signal
    // above, with the context its request was posted with (invalid for none).
    void responseWithContext(const QByteArray& response, QString url, QVariant context);
    void errorWithContext(const QString& error, QString url, QVariant context);

private slots:
    void replyFinished(QNetworkReply* reply);

private:
    QString baseUrl;
};
