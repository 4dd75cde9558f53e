#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

// A real HTTP server on 127.0.0.1 (a free port) that stands in for the shop in
// tests. Replies are set per exact request path; every request is recorded.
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
    };

    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        int delayMs = 0;
    };

    using Handler = std::function<Reply(const Request&)>;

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
    QString origin() const;          // http://127.0.0.1:PORT (https:// with TLS)
    QString apiBaseUrl() const;      // origin + "/api/soft"
    QString beaconUrl() const;       // origin + "/hc"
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

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
