/*
 * Runs an HTTP server on a background thread inside the test process and passes the GET and POST
 * requests it receives to Impl::serve. There the request is recorded and the settings for its
 * exact path are copied under one lock; then the handler builds a reply, which may be held,
 * delayed, streamed or spoiled by a fault, in that order. The test thread and the server's workers
 * share the state in Impl, so its mutex guards the settings and records, and one condition
 * variable ends holds and pauses early. A setting affects requests that arrive after it is made,
 * so tests script a path before the client asks for it. The order side is two more handlers on the
 * same path, with their own counters and paid marks.
 */
#include "support/FakeShopServer.h"

#include "support/ShopReplies.h"

#include <httplib.h>
#ifdef VESKARO_TEST_ZLIB
#include <zlib.h>
#endif

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

namespace {

// The fixed seeds the callers pass give the same bytes on each run, so a failing test can be
// repeated. size must be at least 1, because the first byte is overwritten.
QByteArray randomBytes(int size, unsigned seed)
{
    std::mt19937 generator(seed);
    QByteArray bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator() & 0xff);
    // Never a valid JSON start, whatever the seed gives.
    bytes[0] = '\xff';
    return bytes;
}

// The brackets balance, so the text is well-formed JSON of about 20 KB: depth is what a parser can
// object to here, not syntax or size.
QByteArray deeplyNested()
{
    const int levels = FakeShopServer::DeepLevels;
    return "{\"code\":20000,\"msg\":\"ok\",\"data\":{\"list\":" + QByteArray(levels, '[') + QByteArray(levels, ']')
        + "}}";
}

// A body of zeros made piece by piece as it goes out.
const std::string& zeros()
{
    // The digit '0' 65536 times, not null bytes. It is built once, on first use, and then only
    // read, so several workers can send from it at the same time.
    static const std::string block(1 << 16, '0');
    return block;
}

#ifdef VESKARO_TEST_ZLIB
// bytes zeros gzip-compressed, a megabyte at a time: 400 MB become some 400 KB.
std::string gzippedZeros(qint64 bytes)
{
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // zlib wrapper, which matches the Content-Encoding sent with it.
    deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string input(1 << 20, '0');
    std::string result;
    char out[1 << 16];
    for (qint64 left = bytes; left > 0;) {
        const uInt piece = uInt(std::min<qint64>(left, qint64(input.size())));
        // Taken off before deflate runs, so that left is 0 exactly while the last piece is
        // compressed and Z_FINISH closes the stream. For 2.5 MB the pieces are 1 MB, 1 MB and 0.5
        // MB, and the third one finishes.
        left -= piece;
        stream.next_in = reinterpret_cast<Bytef*>(&input[0]);
        stream.avail_in = piece;
        // A completely filled out buffer means deflate may have more to give, so it is called
        // again before new input is set. Leaving early would lose output.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out);
            stream.avail_out = sizeof out;
            deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            result.append(out, sizeof out - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return result;
}
#endif

// start, then zeros up to total bytes, announced in Content-Length.
void announcedStream(httplib::Response& out, int status, const std::string& start, qint64 total,
                     const std::string& contentType)
{
    out.status = status;
    // httplib calls the provider again and again, with the offset reached and the length still to
    // go, until total bytes are out. It does so after serve has returned, which is why start is
    // captured by value.
    out.set_content_provider(size_t(total), contentType,
                             [start](size_t offset, size_t length, httplib::DataSink& sink) {
                                 // start goes out whole in the first call, so it must not be
                                 // longer than total. With an empty start the zeros begin at
                                 // offset 0.
                                 if (offset == 0 && !start.empty())
                                     return sink.write(start.data(), start.size());
                                 // Clipped to what is left, so the body ends exactly at the
                                 // announced length: with 100 bytes to go, 100 are written and not
                                 // 65536.
                                 return sink.write(zeros().data(), std::min(length, zeros().size()));
                             });
}

// What setStreamedReply stores for a path. The defaults mean nothing by themselves: serve asks
// separately whether the path has an entry.
struct StreamSpec
{
    FakeShopServer::Stream how = FakeShopServer::Stream::Announced;
    qint64 bytes = 0;
};

// An empty rule means that nothing is held, which is also what the lookup gives for a path without
// an entry.
struct HoldSpec
{
    FakeShopServer::HoldRule rule;
    bool untilNextRequest = false;
};

// Clients keep connections open (the picture fetchers never go away); a short
// keep-alive lets the server stop promptly at the end of a test.
constexpr int KeepAliveSeconds = 1;

} // namespace

// Server, port and clock are set up by the constructor before a test can use them. The settings,
// counters and records below the mutex are used from both the test thread and the workers, so take
// the lock before touching them.
struct FakeShopServer::Impl
{
    std::unique_ptr<httplib::Server> server;
    bool tls = false;
    std::thread thread;
    int port = 0;
    QElapsedTimer clock;
    mutable std::mutex mutex;
    std::condition_variable wake;
    // Goes to true once, in the destructor, and ends every hold and pause so that the workers can
    // finish.
    bool stopping = false;
    QMap<QString, Handler> handlers;
    QList<Request> requests;
    QMap<QString, Fault> faults;
    QMap<QString, HoldSpec> holds;
    // Not reset by clearRequests, so the nth a hold rule sees goes on counting over the whole life
    // of the server.
    QMap<QString, int> served;    // per path: requests seen
    QMap<QString, int> inHandler; // per path: requests whose reply is not out yet
    QMap<QString, StreamSpec> streams;
    int holding = 0;
    // Stays true once set: later replies that a rule picks pass straight through hold.
    bool released = false;
    QString closeOnPath;
    qint64 listenerGoneAtMs = -1; // when the listener stopped, on the clock

    // The order side.
    QString orderCode;
    bool orderIsPay = false;
    int orderDelayMs = 0;
    int nextOrder = 1;
    QJsonObject statusExtra;
    QMap<QString, QString> paidOrders; // number -> update time
    bool everyOrderPaid = false;
    bool firstPollPaid = false;
    QList<Poll> polls;
    int paidAnswers = 0;

    // Takes the lock itself, so it must be called without it. A body that is no JSON object counts
    // as a request without "order_no" and gets a new number. Asking without a number, then with
    // "VK-1", then without again gives VK-1, VK-1 and VK-2.
    Reply orderReply(const Request& request)
    {
        const QJsonObject asked = QJsonDocument::fromJson(request.body).object();
        std::lock_guard<std::mutex> lock(mutex);
        QString number = asked.value(QStringLiteral("order_no")).toString();
        // Tests for the key, not for an empty value: an order number that was sent is echoed as it
        // came and uses up no new one.
        if (!asked.contains(QStringLiteral("order_no")))
            number = QStringLiteral("VK-%1").arg(nextOrder++);
        Reply reply;
        reply.body = ShopReplies::envelope(ShopReplies::order(number, orderIsPay, orderCode));
        reply.delayMs = orderDelayMs;
        return reply;
    }

    Reply payStatusReply(const Request& request, int delayMs)
    {
        const QString number =
            QJsonDocument::fromJson(request.body).object().value(QStringLiteral("order_no")).toString();
        QJsonObject data;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Appended before paid is worked out, so a list size of 1 below means that this is the
            // very first poll.
            polls.append({number, request.atMs});
            const bool paid = everyOrderPaid || paidOrders.contains(number) || (firstPollPaid && polls.size() == 1);
            paidAnswers += paid ? 1 : 0;
            // An order that is paid through one of the two flags has no entry in paidOrders and
            // gets the default time.
            data = paid ? ShopReplies::payStatus(2, paidOrders.value(number, QStringLiteral("2024-05-01T10:20:30")))
                        : ShopReplies::payStatus(1);
            // Inserted last, so an extra field replaces a standard one of the same name.
            for (auto it = statusExtra.constBegin(); it != statusExtra.constEnd(); ++it)
                data.insert(it.key(), it.value());
        }
        Reply reply;
        reply.body = ShopReplies::envelope(data);
        reply.delayMs = delayMs;
        return reply;
    }

    void stopListening()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Only the first call sets the time. A second one must not restart the wait that
            // lingeringConnectionsGone measures from it.
            if (listenerGoneAtMs < 0)
                listenerGoneAtMs = clock.elapsed();
        }
        server->stop();
    }

    // Waits without keeping the server's shutdown waiting.
    void pause(int ms)
    {
        // Each arriving request also notifies wake. The predicate keeps such a wake-up from
        // cutting the delay short.
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
    }

    // The cap only keeps a forgotten release from stalling a test's end.
    void hold(const QString& path, int nth, bool untilNextRequest)
    {
        // nth is the number of the held request itself. If request 1 is held with
        // untilNextRequest, it goes once served reaches 2; should request 2 have arrived before
        // this wait began, the predicate is already true and there is no wait. The wait gives up
        // the mutex, so other requests and held() still get through.
        std::unique_lock<std::mutex> lock(mutex);
        ++holding;
        wake.wait_for(lock, std::chrono::seconds(60),
                      [&] { return stopping || released || (untilNextRequest && served.value(path) > nth); });
        --holding;
    }

    // Balances the ++inHandler in serve. Each return there needs exactly one call before it, or
    // unanswered() and answered() stay wrong for the rest of the test.
    void finish(const QString& path)
    {
        std::lock_guard<std::mutex> lock(mutex);
        --inHandler[path];
    }

    void serve(const httplib::Request& in, httplib::Response& out)
    {
        Request request;
        request.method = QString::fromStdString(in.method);
        request.path = QString::fromStdString(in.path);
        request.contentType = QString::fromStdString(in.get_header_value("Content-Type"));
        request.body = QByteArray::fromStdString(in.body);
        request.headerCount = static_cast<int>(in.headers.size());
        request.cookie = QByteArray::fromStdString(in.get_header_value("Cookie"));

        Handler handler;
        Fault fault = Fault::None;
        HoldSpec holdSpec;
        StreamSpec stream;
        bool streamed = false;
        int nth = 0;
        bool close = false;
        bool closing = false;
        {
            // One lock covers the record, the counters and the copies, so nth fits the order of
            // the recorded requests. Working from copies also lets the handler and the hold rule
            // run unlocked; the order handlers lock this mutex themselves and would deadlock
            // otherwise.
            std::lock_guard<std::mutex> lock(mutex);
            close = request.path == closeOnPath;
            // True for requests to any path once closeOnRequest has been called, not just for the
            // one that triggers the stop.
            closing = !closeOnPath.isEmpty();
            request.atMs = clock.elapsed();
            requests.append(request);
            handler = handlers.value(request.path);
            fault = faults.value(request.path, Fault::None);
            holdSpec = holds.value(request.path);
            streamed = streams.contains(request.path);
            stream = streams.value(request.path);
            nth = ++served[request.path];
            ++inHandler[request.path];
        }
        // A later request may be what a held reply waits for.
        wake.notify_all();
        // Only the listener goes: this connection still gets its reply.
        if (close)
            stopListening();
        // No connection outlives its reply while the listener is to go, so no
        // idle one is left for a later request to reach the stopped shop by.
        if (closing)
            out.set_header("Connection", "close");

        Reply reply;
        if (handler) {
            reply = handler(request);
        } else {
            reply.status = 404;
            reply.body = "not found";
            reply.contentType = "text/plain";
        }
        // The rule sees the reply as scripted, before a fault changes it. A delay starts after the
        // hold has ended, so the two add up.
        if (holdSpec.rule && holdSpec.rule(request, nth, reply))
            hold(request.path, nth, holdSpec.untilNextRequest);
        if (reply.delayMs > 0)
            pause(reply.delayMs);
        // A stream replaces the handler's reply altogether, its status included, and skips the
        // faults. The path therefore needs no handler, though holds and delays still apply.
        if (streamed) {
            serveStream(stream, out);
            finish(request.path);
            return;
        }

        // Most cases just alter reply and go on to the common sending code below. CutMidBody and
        // OversizedBody set up their own body and return, so the scripted Location, Set-Cookie and
        // closeConnection are not used for them.
        switch (fault) {
        case Fault::None:
            break;
        case Fault::Http404:
            reply.status = 404;
            reply.body = R"({"code":40400,"msg":"no such endpoint","data":{}})";
            break;
        case Fault::Http500:
            reply.status = 500;
            reply.body = R"({"code":50000,"msg":"internal error","data":{}})";
            break;
        case Fault::FailedEnvelope: {
            // The scripted "data" stays in place. If the body was no JSON object, the envelope
            // holds just the code and the message.
            QJsonObject envelope = QJsonDocument::fromJson(reply.body).object();
            envelope.insert(QStringLiteral("code"), FailedCode);
            envelope.insert(QStringLiteral("msg"), QString::fromUtf8(FailedMessage));
            reply.status = 200;
            reply.body = QJsonDocument(envelope).toJson(QJsonDocument::Compact);
            break;
        }
        case Fault::EmptyBody:
            reply.body.clear();
            break;
        case Fault::RandomBytes:
            reply.body = randomBytes(4096, 20240501);
            break;
        case Fault::HugeGarbage:
            reply.body = randomBytes(HugeBytes, 7);
            break;
        case Fault::DeepNesting:
            reply.body = deeplyNested();
            break;
        case Fault::CutMidBody: {
            const std::string whole = reply.body.toStdString();
            out.status = reply.status;
            // Announces the full length but delivers half: of 101 bytes the client gets 50.
            // Returning false tells httplib to give up on the connection, so the client sees a
            // body shorter than its Content-Length.
            out.set_content_provider(whole.size(), reply.contentType.toStdString(),
                                     [whole](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset == 0)
                                             sink.write(whole.data(), whole.size() / 2);
                                         return false; // the connection goes down with half the body sent
                                     });
            finish(request.path);
            return;
        }
        case Fault::OversizedBody:
            // The body opens like the real reply, so a client can't tell from its first bytes that
            // it is wrong.
            announcedStream(out, reply.status, reply.body.toStdString(), OversizedBytes,
                            reply.contentType.toStdString());
            finish(request.path);
            return;
        }
        out.status = reply.status;
        if (!reply.location.isEmpty())
            out.set_header("Location", reply.location.toStdString());
        if (!reply.setCookie.isEmpty())
            out.set_header("Set-Cookie", reply.setCookie.toStdString());
        if (reply.closeConnection)
            out.set_header("Connection", "close");
        out.set_content(reply.body.toStdString(), reply.contentType.toStdString());
        finish(request.path);
    }

    static void serveStream(const StreamSpec& stream, httplib::Response& out)
    {
        const qint64 bytes = stream.bytes;
        switch (stream.how) {
        case Stream::Announced:
            announcedStream(out, 200, std::string(), bytes, "application/json");
            break;
        case Stream::Chunked: {
            // The count is shared because the provider is stored as a copyable function and must
            // keep its progress between calls.
            auto sent = std::make_shared<qint64>(0);
            out.set_chunked_content_provider("application/json", [bytes, sent](size_t, httplib::DataSink& sink) {
                // The end is signalled in a call of its own. 150000 bytes go out as 65536, 65536
                // and 18928, and the fourth call finds nothing left and finishes.
                if (*sent >= bytes) {
                    sink.done();
                    return true;
                }
                const size_t piece = size_t(std::min<qint64>(bytes - *sent, qint64(zeros().size())));
                *sent += qint64(piece);
                return sink.write(zeros().data(), piece);
            });
            break;
        }
        case Stream::Gzip:
#ifdef VESKARO_TEST_ZLIB
            out.set_header("Content-Encoding", "gzip");
            // Not a type the server would compress a second time.
            out.set_content(gzippedZeros(bytes), "application/octet-stream");
#else
            // Lets a test that did not ask canStream first fail with a clear status instead of
            // receiving an unencoded body.
            out.status = 501;
            out.set_content("no zlib in this build", "text/plain");
#endif
            break;
        }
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
    // Started before the server listens, because serve stamps requests with it.
    d->clock.start();
    // Held and slow replies and kept-alive connections each keep a worker.
    d->server->new_task_queue = [] { return new httplib::ThreadPool(32); };
    auto serve = [this](const httplib::Request& in, httplib::Response& out) { d->serve(in, out); };
    d->server->set_keep_alive_timeout(KeepAliveSeconds);
    d->server->set_tcp_nodelay(true);
    d->server->Get(".*", serve);
    d->server->Post(".*", serve);
    // Bound here and not on the thread, so port() and the URLs are valid as soon as the
    // constructor returns.
    d->port = d->server->bind_to_any_port("127.0.0.1");
    d->thread = std::thread([this] { d->server->listen_after_bind(); });
    // The socket already listens; waiting for the accept loop just keeps start-up tidy.
    for (int i = 0; i < 500 && !d->server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// The order matters. stopping is set under the lock, so a worker about to wait can't miss it, and
// the wake-up frees held and paused replies. The listening thread ends after its workers do, so
// joining it first would wait for those replies. The join must come before Impl goes away, since
// the workers use it.
FakeShopServer::~FakeShopServer()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->stopping = true;
    }
    d->wake.notify_all();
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
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(d->tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(d->port);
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

// Stored as a handler that returns a copy each time, so for one path the latest of setReply and
// setHandler wins.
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
    // Spliced as text: a test may hand any bytes as the data.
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

// Drops just the recorded requests. Polls, order numbers and the per-path counters go on.
void FakeShopServer::clearRequests()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->requests.clear();
}

// A path has one fault at a time; setting Fault::None removes it.
void FakeShopServer::setFault(const QString& path, Fault fault)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->faults.insert(path, fault);
}

void FakeShopServer::holdReplies(const QString& path, HoldRule rule, bool untilNextRequest)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->holds.insert(path, {std::move(rule), untilNextRequest});
}

void FakeShopServer::releaseHeld()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->released = true;
    }
    d->wake.notify_all();
}

int FakeShopServer::held() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->holding;
}

int FakeShopServer::unanswered() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    int n = 0;
    // Held and delayed replies are included, as their requests are still inside serve.
    for (const int count : d->inHandler)
        n += count;
    return n;
}

// With 3 requests seen and 1 held this gives 2; a path that was never asked for gives 0.
int FakeShopServer::answered(const QString& path) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->served.value(path) - d->inHandler.value(path);
}

void FakeShopServer::closeOnRequest(const QString& path)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->closeOnPath = path;
}

void FakeShopServer::closeNow()
{
    d->stopListening();
}

bool FakeShopServer::lingeringConnectionsGone() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // A connection the client opened ahead of need is still accepted when the
    // listener stops, and waits idle for a request; the server drops it once
    // it has been idle for the keep-alive time.
    return d->listenerGoneAtMs < 0 || d->clock.elapsed() - d->listenerGoneAtMs > KeepAliveSeconds * 1000 + 200;
}

// Takes precedence over a reply or fault set for the same path, whichever was set first.
void FakeShopServer::setStreamedReply(const QString& path, Stream how, qint64 bytes)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->streams.insert(path, {how, bytes});
}

bool FakeShopServer::canStream(Stream how)
{
#ifdef VESKARO_TEST_ZLIB
    Q_UNUSED(how)
    return true;
#else
    return how != Stream::Gzip;
#endif
}

// The inner block releases the mutex before setHandler locks it again. Calling this a second time
// changes the code, flag and delay but does not restart the numbering.
void FakeShopServer::serveOrders(const QString& qrCode, bool isPay, int delayMs)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->orderCode = qrCode;
        d->orderIsPay = isPay;
        d->orderDelayMs = delayMs;
    }
    setHandler(QStringLiteral("/api/soft/order/wxchat_url/"),
               [this](const Request& request) { return d->orderReply(request); });
}

// The delay is read for each order as its reply is built, so the change needs no new handler.
// Replies already built keep the old delay.
void FakeShopServer::setOrderDelay(int ms)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->orderDelayMs = ms;
}

void FakeShopServer::servePayStatus(int delayMs, const QJsonObject& extra)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->statusExtra = extra;
    }
    // Unlike the order delay, this one is fixed in the handler; changing it takes another call.
    setHandler(QStringLiteral("/api/soft/order/pay_status/"),
               [this, delayMs](const Request& request) { return d->payStatusReply(request, delayMs); });
}

// The order need not have been handed out yet. Marking it again replaces its update time.
void FakeShopServer::markPaid(const QString& orderNo, const QString& updateTime)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->paidOrders.insert(orderNo, updateTime);
}

void FakeShopServer::markEveryOrderPaid()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->everyOrderPaid = true;
}

// Has an effect only if called before the first poll arrives, since polls are counted from the
// server's start.
void FakeShopServer::payFirstPoll()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->firstPollPaid = true;
}

QList<FakeShopServer::Poll> FakeShopServer::polls() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->polls;
}

// Counted when the answer is built, so a paid answer that is still held or delayed is already
// included.
int FakeShopServer::paidAnswers() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->paidAnswers;
}

// A body that is no envelope, or has no numeric status, reads as 0 and gives false.
bool FakeShopServer::isPaidAnswer(const Reply& reply)
{
    return QJsonDocument::fromJson(reply.body)
               .object()
               .value(QStringLiteral("data"))
               .toObject()
               .value(QStringLiteral("status"))
               .toInt()
        == 2;
}
