#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <memory>

// A small shop on 127.0.0.1 that answers like the real one and misbehaves on
// request: per path it can refuse with an HTTP error, drop the connection in
// the middle of the body, answer late, or answer with bytes that are no valid
// envelope. It can also stop listening after a given path was served, so the
// next request to it meets a closed port. Every request is recorded.
//
// Replies that must come in a given order are not timed: the shop holds them
// back until the test has seen the overtaking reply handled and calls
// releaseHeld(), so the order stays the same however slow the client is.
class FaultShop
{
public:
    enum class Fault {
        None,
        Refused,        // stop listening once the path before it was served
        Http404,
        Http500,
        DropMidBody,    // announce the whole length, send half, close
        Slow,           // the normal reply, after slowMs
        EmptyBody,
        RandomBytes,
        HugeJsonString, // a valid envelope carrying a 5 MB text
        HugeGarbage,    // 5 MB of bytes that are no JSON
        DeepNesting,    // 10,000 nested arrays inside "data"
        NonObjectList,  // "list" holding numbers, texts, null, true, arrays and one real entry
        OutOfOrder,     // the first request (app 7's versions) is held until releaseHeld()
        LateStatus,     // "/order/pay_status/": the first poll answers "paid", held until releaseHeld()
        DuplicateStatus, // "/order/pay_status/": every poll answers "paid", each held until the
                         // next poll came in or releaseHeld()
        PictureBomb,     // the normal reply, every picture in it (product pictures, QR codes) a PNG
                         // of 8000 x 8000 that decodes to 256 MB
        HugeDisplayedText, // the normal reply with 5 MB of words in a text the window lays out
        OversizedBody    // the normal reply's start followed by zeros, OversizedBytes in all
    };

    struct Request
    {
        QString path;
        QByteArray body;
        qint64 atMs = 0;
    };

    static constexpr int HugeBytes = 5 * 1024 * 1024;
    static constexpr int DeepLevels = 10000;
    static constexpr qint64 OversizedBytes = 48LL * 1024 * 1024;

    FaultShop();
    ~FaultShop();
    FaultShop(const FaultShop&) = delete;
    FaultShop& operator=(const FaultShop&) = delete;

    QString apiBaseUrl() const;
    QString beaconUrl() const;
    // A loopback port nothing listens on.
    static int closedPort();

    // path is the whole request path ("/api/soft/order/ali_url/", "/hc").
    void setFault(const QString& path, Fault fault, int slowMs = 7000);
    // The listener closes right after a request to path has been answered.
    void closeAfter(const QString& path);
    void closeNow();
    // Every order reads as paid from now on.
    void payEverything();
    void markPaid(const QString& orderNo);
    // Lets every held reply go, and every later one that would be held.
    void releaseHeld();
    // Replies held back right now.
    int held() const;
    // Requests whose reply has not been handed to the connection yet.
    int unanswered() const;
    // Requests to path whose reply has been handed to the connection.
    int answered(const QString& path) const;

    QList<Request> requests() const;
    QList<Request> requestsTo(const QString& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
