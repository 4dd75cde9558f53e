#pragma once

#include <QByteArray>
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
// go, which makes replies late or puts them out of order without any timing.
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
        qint64 atMs = 0; // since the server started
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

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
