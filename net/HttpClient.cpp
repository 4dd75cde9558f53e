/*
 * Posts JSON through RequestGate and turns each finished reply into a pair of signals, one with
 * the caller's context and one without. The context travels as a dynamic property on the reply
 * itself, so requests under way at the same time cannot mix theirs up and no table of them is
 * needed. ReplyLimit supplies both the body and the error text.
 */
#include "net/HttpClient.h"

#include "api/ShopSettings.h"
#include "net/ReplyLimit.h"
#include "net/RequestGate.h"

#include <QDebug>
#include <QNetworkReply>
#include <QUrl>

namespace {
const char* const ContextProperty = "veskaroRequestContext";
} // namespace

HttpClient::HttpClient(QObject* parent)
    : QObject(parent)
    , baseUrl(ShopSettings::apiBaseUrl())
{
    // Qt needs the type known by this name to carry the pointer as an argument over a queued
    // connection.
    qRegisterMetaType<QNetworkReply*>("QNetworkReply*");
}

HttpClient::~HttpClient() = default;

void HttpClient::postRequest(const QString& pathOrUrl, const QByteArray& body)
{
    postRequest(pathOrUrl, body, QVariant());
}

void HttpClient::postRequest(const QString& pathOrUrl, const QByteArray& body, const QVariant& context)
{
    const QString urlText = pathOrUrl.startsWith(QLatin1String("http")) ? pathOrUrl : baseUrl + pathOrUrl;
    QNetworkReply* reply = RequestGate::post(QUrl(urlText, QUrl::TolerantMode), "application/json", body, this);
    reply->setProperty(ContextProperty, context);
    // With this as the context object, the connection ends when the client is destroyed, so the
    // lambda cannot run on a dead client.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { replyFinished(reply); });
}

void HttpClient::replyFinished(QNetworkReply* reply)
{
    // A URL outside the API base has nothing to cut, so its tag is the whole URL.
    const QString tag = reply->url().toString().replace(baseUrl, QString());
    const QVariant context = reply->property(ContextProperty);

    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "[WARNING]urlerror:" << reply->url();
        const QString error = ReplyLimit::errorString(reply);
        emit errorWithContext(error, tag, context);
        emit errorOccurred(error, tag);
    } else {
        const QByteArray body = ReplyLimit::body(reply);
        emit responseWithContext(body, tag, context);
        emit responseReceived(body, tag);
    }

    // The reply is still emitting finished() here, so it must not be deleted on the spot.
    reply->deleteLater();
}
