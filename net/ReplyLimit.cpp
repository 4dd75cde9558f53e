/*
 * Gathers a reply's body in memory while counting it, and aborts the reply once the announced or
 * received length passes the bound. The collector is a direct child of the reply and the static
 * functions find it by that parentage, so callers pass around nothing but the reply. prepare() has
 * to come before the request is sent and watch() right after it; a reply without a collector falls
 * back to its own readAll() and error text.
 */
#include "net/ReplyLimit.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
// How much the network layer may hold before the body is taken from it.
constexpr qint64 ReadBufferBytes = 256 * 1024;
} // namespace

ReplyLimit::ReplyLimit(QNetworkReply* reply, qint64 maxBytes)
    : QObject(reply)
    , reply(reply)
    , maxBytes(maxBytes)
{
    reply->setReadBufferSize(ReadBufferBytes);
    // An announced length past the bound ends the reply before its body comes.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        bool known = false;
        const qint64 announced = this->reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        // The flag is set before abort(), which emits finished() at once, so a slot there that
        // asks wasCut() already gets the right answer.
        if (known && announced > this->maxBytes && !cut) {
            cut = true;
            this->reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, &ReplyLimit::collect);
}

void ReplyLimit::collect()
{
    if (cut)
        return;
    const QByteArray piece = reply->readAll();
    // Counted apart from the buffer, which take() empties: with a bound of 100, 60 bytes taken and
    // 50 more arriving make 110 and end the reply.
    received += piece.size();
    collected += piece;
    if (received > maxBytes) {
        cut = true;
        collected.clear();
        collected.squeeze();
        reply->abort();
    }
}

void ReplyLimit::prepare(QNetworkRequest& request)
{
    request.setRawHeader("Accept-Encoding", "identity");
}

void ReplyLimit::watch(QNetworkReply* reply, qint64 maxBytes)
{
    new ReplyLimit(reply, maxBytes);
}

QByteArray ReplyLimit::body(QNetworkReply* reply)
{
    ReplyLimit* limit = reply->findChild<ReplyLimit*>(QString(), Qt::FindDirectChildrenOnly);
    if (!limit)
        return reply->readAll();
    // Picks up what readyRead has not delivered yet; after a cut it returns at once.
    limit->collect();
    return limit->collected;
}

QByteArray ReplyLimit::take(QNetworkReply* reply)
{
    ReplyLimit* limit = reply->findChild<ReplyLimit*>(QString(), Qt::FindDirectChildrenOnly);
    if (!limit)
        return reply->readAll();
    limit->collect();
    QByteArray piece;
    piece.swap(limit->collected);
    return piece;
}

bool ReplyLimit::wasCut(const QNetworkReply* reply)
{
    const ReplyLimit* limit = reply->findChild<ReplyLimit*>(QString(), Qt::FindDirectChildrenOnly);
    return limit && limit->cut;
}

QString ReplyLimit::errorString(const QNetworkReply* reply)
{
    const ReplyLimit* limit = reply->findChild<ReplyLimit*>(QString(), Qt::FindDirectChildrenOnly);
    if (limit && limit->cut)
        return QStringLiteral("Reply body larger than %1 bytes").arg(limit->maxBytes);
    return reply->errorString();
}
