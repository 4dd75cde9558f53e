#pragma once

#include <QString>
#include <QtGlobal>

class QNetworkReply;
class QNetworkRequest;

// Ends a reply whose body grows past a bound, so that a server cannot make the
// client hold an arbitrary amount of memory. The network layer then reports
// the reply finished with an error, and it takes the transport-failure path.
class ReplyLimit
{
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

    static void watch(QNetworkReply* reply, qint64 maxBytes = MaxBodyBytes);

    // The reply's error text; for a reply this class ended, says why.
    static QString errorString(const QNetworkReply* reply);
};
