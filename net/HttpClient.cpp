#include "net/HttpClient.h"

#include "api/ShopSettings.h"
#include "net/PeerChainCheck.h"
#include "net/ReplyLimit.h"
#include "net/TrustedAuthorities.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {
const char* const ContextProperty = "veskaroRequestContext";
} // namespace

HttpClient::HttpClient(QObject* parent)
    : QObject(parent)
    , manager(new QNetworkAccessManager(this))
    , baseUrl(ShopSettings::apiBaseUrl())
{
    qRegisterMetaType<QNetworkReply*>("QNetworkReply*");
    connect(manager, &QNetworkAccessManager::finished, this, &HttpClient::replyFinished);
}

HttpClient::~HttpClient()
{
    delete manager;
}

void HttpClient::postRequest(const QString& pathOrUrl, const QByteArray& body)
{
    postRequest(pathOrUrl, body, QVariant());
}

void HttpClient::postRequest(const QString& pathOrUrl, const QByteArray& body, const QVariant& context)
{
    const QString urlText = pathOrUrl.startsWith(QLatin1String("http")) ? pathOrUrl : baseUrl + pathOrUrl;
    QNetworkRequest request(QUrl(urlText, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    ReplyLimit::prepare(request);
    const bool pinned = TrustedAuthorities::apply(request);
    QNetworkReply* reply = manager->post(request, body);
    ReplyLimit::watch(reply);
    PeerChainCheck::watch(reply, pinned);
    reply->setProperty(ContextProperty, context);
}

void HttpClient::replyFinished(QNetworkReply* reply)
{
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

    reply->deleteLater();
}
