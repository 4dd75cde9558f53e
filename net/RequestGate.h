#pragma once

#include "net/ReplyLimit.h"

#include <QByteArray>
#include <QtGlobal>

class QNetworkAccessManager;
class QNetworkReply;
class QObject;
class QUrl;

// The one door through which the client talks to the network: the API, the
// beacon, pictures and anything fetched later. Every request it opens gets, in
// one place:
// - the scheme check: http and https only. Anything else (file:, data:, qrc:,
//   a bare or UNC path) never reaches the network layer, which would read a
//   local file or open a network path (on Windows a log-in to any host the
//   URL names); the reply ends with an error like a failed download;
// - the reply-size limit (ReplyLimit), with the bound the caller sets;
// - the pin for the shop's own origin (TrustedAuthorities) and the check of
//   the server's certificates and host name (PeerChainCheck), both before the
//   request's body is sent;
// - no redirect is followed, and one to another scheme ends the reply with an
//   error;
// all on one QNetworkAccessManager shared by the whole program.
//
// The reply is handed back running (or refused, finishing with an error on
// the next turn of the event loop); its owner gets it as a child, so it is
// aborted and freed with the owner at the latest. Read the body with
// ReplyLimit::body() and the error with ReplyLimit::errorString().
class RequestGate
{
public:
    // Whose authorities a request is checked against when the build pins them.
    enum class Pinning {
        // Always the compiled-in authorities (the shop API and the beacon).
        Always,
        // The compiled-in ones for the shop's own origin (scheme, host and
        // port of the API base or the beacon URL), the system's store elsewhere.
        ShopOrigin,
    };

    static QNetworkReply* get(const QUrl& url, QObject* owner, qint64 maxBytes = ReplyLimit::MaxBodyBytes,
                              Pinning pinning = Pinning::ShopOrigin);
    static QNetworkReply* post(const QUrl& url, const QByteArray& contentType, const QByteArray& body, QObject* owner,
                               qint64 maxBytes = ReplyLimit::MaxBodyBytes, Pinning pinning = Pinning::Always);

    // Whether the gate lets a request for this URL through: an absolute http
    // or https URL with a host.
    static bool allowedUrl(const QUrl& url);

private:
    static QNetworkAccessManager& manager();
};
