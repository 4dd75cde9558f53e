#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QtGlobal>

class QNetworkReply;
class QNetworkRequest;

// Collects a reply's body as it arrives and ends the reply once the body grows
// past a bound, so that a server cannot make the client hold an arbitrary
// amount of memory. The network layer then reports the reply finished with an
// error, and it takes the transport-failure path.
//
// The body is taken from the network layer piece by piece with a small read
// buffer, which also stops the network thread from reading ahead of the bound:
// left to itself it reads a fast sender's body as quickly as the loopback
// delivers it, far past any bound checked on the GUI thread.
class ReplyLimit : public QObject
{
    Q_OBJECT

public:
    // 32 MiB: replies of the shop are a few kilobytes and pictures well under a
    // megabyte, while tests and real shops with long texts stay far below it.
    static constexpr qint64 MaxBodyBytes = 32LL * 1024 * 1024;

    // Asks for the body as it is. Left to itself the network layer offers gzip
    // and inflates a compressed body whole, before any byte of it can be
    // counted: 400 KB on the wire become 400 MB in memory. With the encoding
    // asked for here it inflates nothing, so a server that compresses anyway
    // sends bytes that are no JSON and no picture, and the count is honest.
    static void prepare(QNetworkRequest& request);

    // Starts collecting the reply's body; the collector is the reply's child.
    static void watch(QNetworkReply* reply, qint64 maxBytes = MaxBodyBytes);

    // The whole body of a finished reply (what was collected and what is left).
    static QByteArray body(QNetworkReply* reply);
    // The part of the body collected since the last take: for a caller that
    // writes a large body away as it comes instead of holding it. The bound
    // still counts every byte received.
    static QByteArray take(QNetworkReply* reply);

    // The reply's error text; for a reply this class ended, says why.
    static QString errorString(const QNetworkReply* reply);
    // Whether this class ended the reply for growing past its bound.
    static bool wasCut(const QNetworkReply* reply);

private:
    ReplyLimit(QNetworkReply* reply, qint64 maxBytes);
    void collect();

    QNetworkReply* reply;
    qint64 maxBytes;
    QByteArray collected;
    qint64 received = 0;
    bool cut = false;
};
