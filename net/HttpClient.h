#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QNetworkAccessManager;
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

    // The body of the request whose reply is being reported right now; empty
    // outside responseReceived and errorOccurred. Lets a receiver tie a reply
    // to the request it answers where the tag alone cannot.
    QByteArray requestBodyOfCurrentReply() const;

signals:
    void responseReceived(const QByteArray& response, QString url);
    void errorOccurred(const QString& error, QString url);

private slots:
    void replyFinished(QNetworkReply* reply);

private:
    QNetworkAccessManager* manager;
    QString baseUrl;
    QByteArray currentRequestBody;
};
