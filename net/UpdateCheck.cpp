/*
 * Runs one update check from the decision to start until the closing signal. start() records the
 * time and sends the request; replyFinished() logs a failed transfer or passes the body to
 * UpdateVerifier, and emits offered() before finished() when the manifest is accepted. Each of the
 * two steps makes its own UpdateState, so this object keeps none of that state itself.
 */
#include "net/UpdateCheck.h"

#include "api/UpdateEnvelope.h"
#include "api/UpdateRules.h"
#include "api/UpdateState.h"
#include "net/ReplyLimit.h"
#include "net/RequestGate.h"
#include "net/UpdateVerifier.h"

#include <QDebug>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

UpdateCheck::UpdateCheck(const QByteArray& publicKeyPem, QObject* parent)
    : QObject(parent)
    , publicKeyPem(publicKeyPem)
{
}

// When this returns false no signal follows, so a caller waiting for finished() must look at the
// return value.
bool UpdateCheck::start(const QString& url)
{
    if (url.isEmpty()) {
        qDebug() << "[INFO] update check off";
        return false;
    }
    UpdateState state;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!state.checkDue(now)) {
        qDebug() << "[INFO] update check skipped, last one less than a day ago";
        return false;
    }
    // Counted when it starts: a check that fails is not tried again the same day.
    state.setLastCheck(now);
    // Strict parsing leaves a malformed URL invalid instead of repairing it, and the gate then
    // refuses it. Even a refused reply finishes on a later turn of the event loop, so connecting
    // after the fetch is in time.
    QNetworkReply* reply = fetch(QUrl(url, QUrl::StrictMode));
    connect(reply, &QNetworkReply::finished, this, [this, reply] { replyFinished(reply); });
    return true;
}

QNetworkReply* UpdateCheck::fetch(const QUrl& url)
{
    // A plain GET bounded to the largest envelope, redirects not followed.
    return RequestGate::get(url, this, UpdateEnvelope::MaxBytes, RequestGate::Pinning::ShopOrigin);
}

void UpdateCheck::replyFinished(QNetworkReply* reply)
{
    // Deferred because this runs inside the reply's own signal; the reply stays usable until the
    // function returns.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = ReplyLimit::body(reply);
    // Redirects are not followed, so a 302 can arrive without a network error; the status test
    // stops it here.
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        // Asked first, because an aborted reply carries an error too and would otherwise be logged
        // as a plain transfer failure.
        if (ReplyLimit::wasCut(reply)) {
            UpdateVerifier::Result tooLarge;
            tooLarge.verdict = UpdateRules::Verdict::TooLarge;
            UpdateVerifier::log(tooLarge);
        } else if (reply->error() != QNetworkReply::NoError) {
            qDebug() << "[WARNING] update check failed:" << ReplyLimit::errorString(reply);
        } else {
            qDebug() << "[WARNING] update check failed: HTTP status" << status;
        }
        emit finished();
        return;
    }
    UpdateState state;
    const UpdateVerifier verifier(publicKeyPem, UpdateRules::runningVersion());
    const UpdateVerifier::Result result = verifier.check(body, QDateTime::currentDateTimeUtc(), state);
    if (result.verdict == UpdateRules::Verdict::Accepted)
        emit offered(result.manifest);
    emit finished();
}
