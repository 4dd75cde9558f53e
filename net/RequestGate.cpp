/*
 * Opens GET and POST requests for web URLs and fits each reply with its guards before handing it
 * back. Both take the same path: allowedUrl() decides, prepared() builds the request and picks the
 * authorities, the shared manager sends it, and watched() attaches the checks. A URL that fails
 * the first step yields a RefusedReply, so callers handle one kind of result.
 */
#include "net/RequestGate.h"

#include "net/PeerChainCheck.h"
#include "net/RefusedReply.h"
#include "net/TrustedAuthorities.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

namespace {

// The pinned out-parameter tells whether the compiled-in authorities were put on the request. It
// has to reach watched(), because PeerChainCheck is told there which kind of check the reply gets.
QNetworkRequest prepared(const QUrl& url, RequestGate::Pinning pinning, bool& pinned)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    ReplyLimit::prepare(request);
    pinned = pinning == RequestGate::Pinning::Always ? TrustedAuthorities::apply(request)
                                                     : TrustedAuthorities::applyIfShopOrigin(request);
    return request;
}

// A redirect is never followed; one that points away from http(s) is not even
// handed on as a reply, so nothing above can be tempted to follow it.
void refuseForeignRedirect(QNetworkReply* reply)
{
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] {
        // A relative target has no scheme of its own, so it is resolved against the reply's URL
        // first: "/next" on an https page becomes an https URL and passes, while a file: target
        // keeps its scheme and aborts the reply.
        const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
        if (target.isValid() && !RequestGate::allowedUrl(reply->url().resolved(target.toUrl())))
            reply->abort();
    });
}

QNetworkReply* watched(QNetworkReply* reply, bool pinned, qint64 maxBytes, QObject* owner)
{
    // The guards are connected before control returns to the event loop, so they are in place when
    // the reply's signals arrive.
    ReplyLimit::watch(reply, maxBytes);
    PeerChainCheck::watch(reply, pinned);
    refuseForeignRedirect(reply);
    // Without an owner the reply stays a child of the manager, and the caller has to delete it.
    if (owner)
        reply->setParent(owner);
    return reply;
}

QNetworkReply* refused(const QUrl& url, QObject* owner)
{
    return new RefusedReply(url, QStringLiteral("Protocol \"%1\" is unknown").arg(url.scheme()), owner);
}

} // namespace

QNetworkReply* RequestGate::get(const QUrl& url, QObject* owner, qint64 maxBytes, Pinning pinning)
{
    if (!allowedUrl(url))
        return refused(url, owner);
    bool pinned = false;
    const QNetworkRequest request = prepared(url, pinning, pinned);
    return watched(manager().get(request), pinned, maxBytes, owner);
}

QNetworkReply* RequestGate::post(const QUrl& url, const QByteArray& contentType, const QByteArray& body, QObject* owner,
                                 qint64 maxBytes, Pinning pinning)
{
    if (!allowedUrl(url))
        return refused(url, owner);
    bool pinned = false;
    QNetworkRequest request = prepared(url, pinning, pinned);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    return watched(manager().post(request, body), pinned, maxBytes, owner);
}

bool RequestGate::allowedUrl(const QUrl& url)
{
    // QUrl keeps the scheme in lower case, so "HTTP" passes as well.
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

QNetworkAccessManager& RequestGate::manager()
{
    // Lives as long as the application object, and is made again for the next
    // one (tests run several in one process).
    static QPointer<QNetworkAccessManager> shared;
    // The manager is a child of the application object and dies with it; the QPointer then turns
    // null, where a plain static pointer would dangle.
    if (!shared) {
        shared = new QNetworkAccessManager(QCoreApplication::instance());
        shared->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return *shared;
}
