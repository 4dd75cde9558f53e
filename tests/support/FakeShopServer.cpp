#include "support/FakeShopServer.h"

#include <httplib.h>

#include <QMap>

#include <chrono>
#include <mutex>
#include <thread>

struct FakeShopServer::Impl
{
    std::unique_ptr<httplib::Server> server;
    bool tls = false;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    QMap<QString, Handler> handlers;
    QList<Request> requests;

    void serve(const httplib::Request& in, httplib::Response& out)
    {
        Request request;
        request.method = QString::fromStdString(in.method);
        request.path = QString::fromStdString(in.path);
        request.contentType = QString::fromStdString(in.get_header_value("Content-Type"));
        request.body = QByteArray::fromStdString(in.body);
        request.headerCount = static_cast<int>(in.headers.size());

        Handler handler;
        {
            std::lock_guard<std::mutex> lock(mutex);
            requests.append(request);
            handler = handlers.value(request.path);
        }
        Reply reply;
        if (handler) {
            reply = handler(request);
        } else {
            reply.status = 404;
            reply.body = "not found";
            reply.contentType = "text/plain";
        }
        if (reply.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
        out.status = reply.status;
        out.set_content(reply.body.toStdString(), reply.contentType.toStdString());
    }
};

FakeShopServer::FakeShopServer()
    : FakeShopServer(TlsIdentity())
{
}

FakeShopServer::FakeShopServer(const TlsIdentity& tls)
    : d(new Impl)
{
    d->tls = !tls.isEmpty();
    if (d->tls) {
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
        d->server.reset(new httplib::SSLServer(tls.certificateFile.toLocal8Bit().constData(),
                                               tls.keyFile.toLocal8Bit().constData()));
#else
        // The Windows build's httplib has no TLS; its HTTPS tests use the real shop.
        qFatal("FakeShopServer: this build has no TLS server");
#endif
    } else {
        d->server.reset(new httplib::Server);
    }
    auto serve = [this](const httplib::Request& in, httplib::Response& out) { d->serve(in, out); };
    // Clients keep connections open (the picture fetchers never go away); a short
    // keep-alive lets the server stop promptly at the end of a test.
    d->server->set_keep_alive_timeout(1);
    d->server->set_tcp_nodelay(true);
    d->server->Get(".*", serve);
    d->server->Post(".*", serve);
    d->port = d->server->bind_to_any_port("127.0.0.1");
    d->thread = std::thread([this] { d->server->listen_after_bind(); });
    // The socket already listens; waiting for the accept loop just keeps start-up tidy.
    for (int i = 0; i < 500 && !d->server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

FakeShopServer::~FakeShopServer()
{
    d->server->stop();
    if (d->thread.joinable())
        d->thread.join();
}

int FakeShopServer::port() const
{
    return d->port;
}

QString FakeShopServer::origin() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(d->tls ? QStringLiteral("https") : QStringLiteral("http")).arg(d->port);
}

QString FakeShopServer::apiBaseUrl() const
{
    return origin() + QStringLiteral("/api/soft");
}

QString FakeShopServer::beaconUrl() const
{
    return origin() + QStringLiteral("/hc");
}

QString FakeShopServer::url(const QString& path) const
{
    return origin() + path;
}

void FakeShopServer::setReply(const QString& path, const Reply& reply)
{
    setHandler(path, [reply](const Request&) { return reply; });
}

void FakeShopServer::setHandler(const QString& path, Handler handler)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->handlers.insert(path, std::move(handler));
}

void FakeShopServer::setApiData(const QString& endpoint, const QByteArray& dataJson)
{
    setApiReply(endpoint, QByteArray(R"({"code": 20000, "msg": "ok", "data": )") + dataJson + "}");
}

void FakeShopServer::setApiReply(const QString& endpoint, const QByteArray& body, int status)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    setReply(QStringLiteral("/api/soft") + endpoint, reply);
}

QList<FakeShopServer::Request> FakeShopServer::requests() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->requests;
}

QList<FakeShopServer::Request> FakeShopServer::requestsTo(const QString& path) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    QList<Request> matching;
    for (const Request& request : d->requests) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

QList<FakeShopServer::Request> FakeShopServer::apiRequests(const QString& endpoint) const
{
    return requestsTo(QStringLiteral("/api/soft") + endpoint);
}

void FakeShopServer::clearRequests()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->requests.clear();
}
