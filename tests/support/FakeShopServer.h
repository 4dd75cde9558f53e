#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

// A real HTTP server on 127.0.0.1 (a free port) that stands in for the shop in
// tests. Replies are set per exact request path; every request is recorded.
//
// It also misbehaves on request, per path: an HTTP error, a connection cut in
// the middle of the body, bytes that are no envelope, a body far too large; it
// can stop listening (refuse), and hold replies back until the test lets them
// go, which makes replies late or puts them out of order without any timing;
// a body may also be streamed far past any real size (announced, chunked, or
// gzip-encoded although the client asked for none).
//
// It can also play the shop's order side itself (serveOrders, servePayStatus):
// order numbers "VK-1", "VK-2", ..., polls recorded, orders paid on request.
// The window driver and the fault scenarios both use that.
class FakeShopServer
{
public:
    struct Request
    {
        QString method;
        QString path;
        QString contentType;
        QByteArray body;
        int headerCount = 0;
        QByteArray cookie; // the Cookie header, if any
        qint64 atMs = 0;   // since the server started
    };

    // What becomes of the scripted reply on its way out.
    enum class Fault {
        None,
        Http404,        // status 404 with an error envelope
        Http500,        // status 500 with an error envelope
        FailedEnvelope, // status 200, the scripted envelope with "code" 50000 and "msg" FailedMessage
        CutMidBody,     // the whole length announced, half the body sent, connection closed
        EmptyBody,
        RandomBytes,  // 4 KB of bytes that are no JSON
        HugeGarbage,  // HugeBytes of bytes that are no JSON
        DeepNesting,  // an envelope whose "list" nests DeepLevels arrays
        OversizedBody // the reply's start followed by zeros, OversizedBytes in all
    };
    static constexpr int FailedCode = 50000;
    static constexpr const char* FailedMessage = "服务维护中";
    static constexpr int HugeBytes = 5 * 1024 * 1024;
    static constexpr int DeepLevels = 10000;
    static constexpr qint64 OversizedBytes = 48LL * 1024 * 1024;

    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        int delayMs = 0;
        QByteArray location;  // a Location header, for a redirect
        QByteArray setCookie; // a Set-Cookie header
        // Ends the connection after the reply, so that no idle connection of
        // the client's is left to reach a shop that stopped listening.
        bool closeConnection = false;
    };

    // How a streamed body of zeros goes out.
    enum class Stream {
        Announced, // with its length in Content-Length
        Chunked,   // in 64 KB chunks, no length announced
        Gzip       // gzip-compressed with Content-Encoding, whatever the client accepts
    };

    // A status poll the order side received.
    struct Poll
    {
        QString orderNo;
        qint64 atMs = 0; // since the server started
    };

    using Handler = std::function<Reply(const Request&)>;
    // Which replies to a path to hold back: nth counts the requests to that path from 1.
    using HoldRule = std::function<bool(const Request& request, int nth, const Reply& reply)>;

    // A server speaking HTTPS with this certificate and key (PEM files).
    struct TlsIdentity
    {
        QString certificateFile;
        QString keyFile;
        bool isEmpty() const { return certificateFile.isEmpty(); }
    };

    FakeShopServer();
    // An empty identity gives a plain HTTP server.
    explicit FakeShopServer(const TlsIdentity& tls);
    ~FakeShopServer();
    FakeShopServer(const FakeShopServer&) = delete;
    FakeShopServer& operator=(const FakeShopServer&) = delete;

    int port() const;
    QString origin() const;     // http://127.0.0.1:PORT (https:// with TLS)
    QString apiBaseUrl() const; // origin + "/api/soft"
    QString beaconUrl() const;  // origin + "/hc"
    QString url(const QString& path) const;

    // path is the whole request path, e.g. "/api/soft/app/info/" or "/hc".
    void setReply(const QString& path, const Reply& reply);
    void setHandler(const QString& path, Handler handler);
    // Shortcut for an API endpoint ("/app/info/") answered with a success envelope.
    void setApiData(const QString& endpoint, const QByteArray& dataJson);
    void setApiReply(const QString& endpoint, const QByteArray& body, int status = 200);
    // path answers with bytes of '0' (the body of no envelope), made while they are
    // sent, never held whole. Gzip needs zlib, which the Windows build lacks:
    // canStream(Stream::Gzip) says whether this build has it.
    void setStreamedReply(const QString& path, Stream how, qint64 bytes);
    static bool canStream(Stream how);

    // ---- the shop's order side

    // "/order/wxchat_url/": each new order gets the next number of "VK-1",
    // "VK-2", ...; a request naming its "order_no" (the WeChat Pay code asked
    // again) keeps that number. Every reply carries qrCode and isPay.
    void serveOrders(const QString& qrCode, bool isPay = false, int delayMs = 0);
    // Delay of the order replies from now on.
    void setOrderDelay(int ms);
    // "/order/pay_status/": status 2 with its update time for an order that is
    // paid (below), 1 otherwise; extra's fields are added to every reply's data.
    // Every poll is recorded with its arrival time.
    void servePayStatus(int delayMs = 0, const QJsonObject& extra = QJsonObject());
    void markPaid(const QString& orderNo, const QString& updateTime = QStringLiteral("2024-05-01T10:20:30"));
    // Every order, from now on.
    void markEveryOrderPaid();
    // The very first poll answers paid, whichever order it asks about; later ones
    // follow the rules above.
    void payFirstPoll();
    QList<Poll> polls() const;
    int paidAnswers() const; // status 2 replies given
    // Whether a reply's data says status 2 (for hold rules).
    static bool isPaidAnswer(const Reply& reply);

    QList<Request> requests() const;
    QList<Request> requestsTo(const QString& path) const;
    QList<Request> apiRequests(const QString& endpoint) const;
    void clearRequests();

    // Fault hooks. path is the whole request path, as for setReply.
    void setFault(const QString& path, Fault fault);
    // Replies the rule picks wait until releaseHeld(); with untilNextRequest
    // also until another request to the same path has come in.
    void holdReplies(const QString& path, HoldRule rule, bool untilNextRequest = false);
    // Lets every held reply go, and every later one that would be held.
    void releaseHeld();
    int held() const;       // replies held back right now
    int unanswered() const; // requests whose reply is not out yet
    int answered(const QString& path) const;
    // Refusing: the listener closes as soon as a request to path has come in
    // (that one is still answered), or at once; later connections meet a closed port.
    void closeOnRequest(const QString& path);
    void closeNow();
    // True once no connection accepted before the listener closed can still
    // take a request (at once while it listens).
    bool lingeringConnectionsGone() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
