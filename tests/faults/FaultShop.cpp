/*
 * Runs an HTTP shop on a loopback port that answers each path either normally or with the fault
 * set for it. Requests arrive on httplib's worker threads, where serve() records them, looks up
 * the fault, builds the reply and sends, delays, cuts or holds it. The test thread steers this
 * through the public methods. Both sides share the state in Impl under one mutex, and a condition
 * variable wakes waiting replies when something changes.
 */
#include "faults/FaultShop.h"

#include "support/HostilePictures.h"

#include "support/TestHelpers.h"

#include <httplib.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

namespace {

const QString Api = QStringLiteral("/api/soft");

// Wraps data in the shape the normal replies share: code 20000, a message and the data object.
QByteArray envelope(const QJsonObject& data)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("code"), 20000},
                                     {QStringLiteral("msg"), QStringLiteral("ok")},
                                     {QStringLiteral("data"), data}})
        .toJson(QJsonDocument::Compact);
}

// The same picture goes into all four picture fields, so under PictureBomb each of them carries
// the oversized one.
QJsonObject app(int id, const QString& picture)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("app_name"), QStringLiteral("Veskaro")},
            {QStringLiteral("logo"), picture},
            {QStringLiteral("detail_logo"), picture},
            {QStringLiteral("background_image"), picture},
            {QStringLiteral("left_down_image"), picture},
            {QStringLiteral("interview"), QStringLiteral("Veskaro 让安装变得简单")}};
}

QJsonObject version(int id, const QString& name, const QString& price)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("price"), price},
            {QStringLiteral("version"), name},
            {QStringLiteral("install_desc"), QStringLiteral("next, next, done")},
            {QStringLiteral("download_link"), QStringLiteral("https://dl.veskaro.test/setup.exe")},
            {QStringLiteral("is_coupon"), false},
            {QStringLiteral("discount_coupon"), QStringLiteral("0.00")}};
}

// Status 2 is also what the pay_status reply gives for a paid order.
QJsonObject lookupEntry(const QString& orderNo, const QString& mobile)
{
    return {{QStringLiteral("status"), 2},
            {QStringLiteral("order_no"), orderNo},
            {QStringLiteral("mobile"), mobile},
            {QStringLiteral("version"), QStringLiteral("专业版")},
            {QStringLiteral("updated_at"), QStringLiteral("2024-05-01T10:20:30")},
            {QStringLiteral("order_price"), QStringLiteral("199.00")},
            {QStringLiteral("download_link"), QStringLiteral("https://dl.veskaro.test/setup.exe")}};
}

// Five entries that are not JSON objects come before the real one, so a client that gives up at
// the first bad entry never reaches it.
QJsonArray withNonObjects(const QJsonObject& real)
{
    return QJsonArray{1, QStringLiteral("x"), QJsonValue(QJsonValue::Null), true, QJsonArray{}, real};
}

// The same seed gives the same bytes on each run, so a failure can be repeated. The size must be
// at least 1, because the first byte is overwritten.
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

// Brackets open and close in equal number, so the text is well-formed and only its depth is
// extreme: three levels would give "list":[[[]]].
QByteArray deeplyNested()
{
    const int levels = FaultShop::DeepLevels;
    return "{\"code\":20000,\"msg\":\"ok\",\"data\":{\"list\":" + QByteArray(levels, '[') + QByteArray(levels, ']') + "}}";
}

} // namespace

// The fields above the mutex are set up by the constructor before the server thread starts. Those
// below it are shared between the worker threads and the test, and are touched only with the mutex
// held.
struct FaultShop::Impl
{
    httplib::Server server;
    std::thread thread;
    int port = 0;
    QElapsedTimer clock;
    QString pictureUrl;

    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    QList<Request> recorded;
    QMap<QString, Fault> faults;
    QMap<QString, int> slowMs;
    // Counts arrivals per path, including requests still waiting for their reply; answered()
    // subtracts those.
    QMap<QString, int> served;
    QMap<QString, int> inHandler; // per path: requests whose reply is not out yet
    int holding = 0;
    // Never goes back to false: after releaseHeld() later replies pass through hold() without
    // waiting.
    bool released = false;
    QSet<QString> paid;
    bool everythingPaid = false;
    QString closeAfterPath;
    int nextOrder = 1;

    // Waits without holding the server's shutdown for longer than needed.
    void pause(int ms)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Waiting gives up the mutex, so other requests go on meanwhile. Shutdown ends the pause
        // early.
        wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
    }

    // Holds a reply until the test lets it go or until more has come in. The
    // cap only keeps a forgotten release from stalling the shop's shutdown.
    void hold(const std::function<bool()>& alsoGoWhen = {})
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Raised under the lock just before waiting, so a test that sees held() go up knows the
        // request has arrived and been given its place.
        ++holding;
        // The condition is evaluated with the mutex held, so alsoGoWhen must read the fields
        // directly and must not lock again.
        wake.wait_for(lock, std::chrono::seconds(60),
                      [&] { return stopping || released || (alsoGoWhen && alsoGoWhen()); });
        --holding;
    }

    static const QString& bombUrl()
    {
        // Built on first use and kept, as encoding it for each request would be slow. At four
        // bytes a pixel, 8000 by 8000 would take 256,000,000 bytes once decoded.
        static const QString url = QStringLiteral("data:image/png;base64,")
            + QString::fromLatin1(HostilePictures::pngBomb(QSize(8000, 8000)).toBase64());
        return url;
    }

    static QString hugeWords()
    {
        const QString word = QStringLiteral("Veskaro 安装 ");
        // The word has 11 characters, and the division rounds down, so the text has at most
        // HugeBytes characters. In UTF-8 each word takes 15 bytes, which makes the reply larger
        // than that. The spaces leave a label places to wrap.
        return word.repeated(HugeBytes / word.size());
    }

    // Builds the well-formed reply for a path, bent only by the faults that change content. nth is
    // the request's number on its path, starting at 1. It locks the mutex itself, so the caller
    // must not hold it.
    QByteArray normalReply(const QString& path, const QJsonObject& asked, Fault fault, int nth)
    {
        const bool nonObjects = fault == Fault::NonObjectList;
        const QString pictureUrl = fault == Fault::PictureBomb ? bombUrl() : this->pictureUrl;
        if (path == Api + QStringLiteral("/app/info/")) {
            QJsonArray list{app(7, pictureUrl)};
            if (fault == Fault::HugeDisplayedText) {
                QJsonObject entry = app(7, pictureUrl);
                entry.insert(QStringLiteral("interview"), hugeWords());
                list = QJsonArray{entry};
            }
            if (nonObjects)
                list = withNonObjects(app(7, pictureUrl));
            // Two applications make two "/version/info/" requests that can overtake each other.
            std::lock_guard<std::mutex> lock(mutex);
            // Looks at the fault of the versions path, not its own, so OutOfOrder must be set
            // there before the client asks for the applications.
            if (faults.value(Api + QStringLiteral("/version/info/")) == Fault::OutOfOrder)
                list.append(app(8, pictureUrl));
            return envelope({{QStringLiteral("list"), list}});
        }
        if (path == Api + QStringLiteral("/version/info/")) {
            // Application 7 has version 5 and application 8 has version 6; another or missing id
            // gets an empty list.
            const int appId = asked.value(QStringLiteral("app_id")).toInt();
            QJsonArray list;
            if (appId == 7)
                list.append(version(5, fault == Fault::HugeDisplayedText ? hugeWords() : QStringLiteral("专业版"),
                                    QStringLiteral("199.00")));
            else if (appId == 8)
                list.append(version(6, QStringLiteral("旗舰版"), QStringLiteral("299.00")));
            if (nonObjects)
                list = withNonObjects(version(5, QStringLiteral("专业版"), QStringLiteral("199.00")));
            return envelope({{QStringLiteral("list"), list}});
        }
        if (path == Api + QStringLiteral("/order/wxchat_url/")) {
            QString number = asked.value(QStringLiteral("order_no")).toString();
            // A request without a number opens a new order, VK-1, then VK-2; one with a number
            // gets the same number back.
            if (!asked.contains(QStringLiteral("order_no"))) {
                std::lock_guard<std::mutex> lock(mutex);
                number = QStringLiteral("VK-%1").arg(nextOrder++);
            }
            return envelope({{QStringLiteral("order_no"), number},
                             {QStringLiteral("is_pay"), false},
                             {QStringLiteral("qrcode"), pictureUrl}});
        }
        if (path == Api + QStringLiteral("/order/ali_url/"))
            return envelope({{QStringLiteral("qrcode"), pictureUrl}});
        if (path == Api + QStringLiteral("/order/pay_status/")) {
            const QString number = asked.value(QStringLiteral("order_no")).toString();
            bool isPaid = false;
            {
                std::lock_guard<std::mutex> lock(mutex);
                // Read before the insert below, and that order matters. Under OutOfOrder the first
                // poll for VK-1 answers 1 (unpaid) and marks it paid, so the second answers 2. The
                // held first answer then arrives last and is out of date.
                isPaid = everythingPaid || paid.contains(number);
                if (fault == Fault::OutOfOrder && nth == 1)
                    paid.insert(number); // paid while this first answer is still on its way
                // LateStatus makes only the first poll say paid; later ones go by the recorded
                // payments. DuplicateStatus makes each poll say paid.
                if ((fault == Fault::LateStatus && nth == 1) || fault == Fault::DuplicateStatus)
                    isPaid = true;
            }
            if (!isPaid)
                return envelope({{QStringLiteral("status"), 1}});
            return envelope({{QStringLiteral("status"), 2}, {QStringLiteral("update_time"), QStringLiteral("2024-05-01T10:20:30")}});
        }
        if (path == Api + QStringLiteral("/order/mobile/")) {
            const QString mobile = asked.value(QStringLiteral("mobile")).toString();
            QJsonArray list;
            // An even-length search text finds one order, an odd-length one two, so two searches can be told apart.
            const int orders = mobile.size() % 2 == 0 ? 1 : 2;
            // A search for 13800138000 has 11 characters, so it finds two orders, 13800138000-1
            // and 13800138000-2.
            for (int i = 1; i <= orders; ++i) {
                QJsonObject entry = lookupEntry(QStringLiteral("%1-%2").arg(mobile).arg(i), mobile);
                if (fault == Fault::HugeDisplayedText)
                    entry.insert(QStringLiteral("version"), hugeWords());
                list.append(entry);
            }
            // Replaces the list, so under this fault there is one real order whatever the length
            // of the search text.
            if (nonObjects)
                list = withNonObjects(lookupEntry(mobile + QStringLiteral("-1"), mobile));
            return envelope({{QStringLiteral("list"), list}});
        }
        if (path == QStringLiteral("/hc"))
            return envelope({});
        // An unknown path gets an empty body, still with status 200 from serve().
        return QByteArray();
    }

    // Puts one unbroken word of HugeBytes letters into a single field for each path. The rest
    // stays a valid envelope, so the client's parser succeeds and the size has to be dealt with
    // afterwards.
    QByteArray hugeJson(const QString& path) const
    {
        const QString huge(HugeBytes, QLatin1Char('A'));
        QJsonObject data;
        if (path == Api + QStringLiteral("/app/info/")) {
            // In a field the window keeps but does not lay out: see the report
            // on how long a label takes to wrap a 5 MB word.
            QJsonObject entry = app(7, pictureUrl);
            entry.insert(QStringLiteral("app_name"), huge);
            data.insert(QStringLiteral("list"), QJsonArray{entry});
        } else if (path == Api + QStringLiteral("/version/info/")) {
            data.insert(QStringLiteral("list"), QJsonArray{version(5, huge, QStringLiteral("199.00"))});
        } else if (path == Api + QStringLiteral("/order/wxchat_url/")) {
            data = {{QStringLiteral("order_no"), QStringLiteral("VK-1")}, {QStringLiteral("is_pay"), false}, {QStringLiteral("qrcode"), huge}};
        } else if (path == Api + QStringLiteral("/order/ali_url/")) {
            data = {{QStringLiteral("qrcode"), huge}};
        } else if (path == Api + QStringLiteral("/order/pay_status/")) {
            // The status stays a normal "paid" and the huge text sits in an additional field, so
            // the reply still completes a payment if the client reads it.
            data = {{QStringLiteral("status"), 2},
                    {QStringLiteral("update_time"), QStringLiteral("2024-05-01T10:20:30")},
                    {QStringLiteral("note"), huge}};
        } else if (path == Api + QStringLiteral("/order/mobile/")) {
            QJsonObject entry = lookupEntry(QStringLiteral("VK-9"), QStringLiteral("13800138000"));
            entry.insert(QStringLiteral("download_link"), huge);
            data.insert(QStringLiteral("list"), QJsonArray{entry});
        } else {
            data = {{QStringLiteral("padding"), huge}};
        }
        return envelope(data);
    }

    // Runs on a worker thread, possibly several at once. Each way out must call finish() exactly
    // once, or unanswered() would never return to zero.
    void serve(const httplib::Request& in, httplib::Response& out)
    {
        const QString path = QString::fromStdString(in.path);
        const QByteArray body = QByteArray::fromStdString(in.body);
        Fault fault = Fault::None;
        int slow = 0;
        int nth = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Recording, choosing the fault and counting happen under one lock, so they agree for
            // this request. A setFault() that comes later affects only requests after it.
            recorded.append({path, body, clock.elapsed()});
            fault = faults.value(path, Fault::None);
            slow = slowMs.value(path, 0);
            // Counts from the start of the shop, not from setFault(): a fault that acts on the
            // first request misses its chance if the path was already asked.
            nth = ++served[path];
            ++inHandler[path];
        }
        // A later request may be what a held reply waits for.
        wake.notify_all();
        // A body that is not a JSON object becomes an empty object, so its fields read as missing.
        const QJsonObject asked = QJsonDocument::fromJson(body).object();

        QByteArray reply;
        int status = 200;
        switch (fault) {
        case Fault::Http404:
            status = 404;
            reply = R"({"code":40400,"msg":"no such endpoint","data":{}})";
            break;
        case Fault::Http500:
            status = 500;
            reply = R"({"code":50000,"msg":"internal error","data":{}})";
            break;
        // The reply stays empty while the status stays 200, so the client sees a success without
        // content.
        case Fault::EmptyBody:
            break;
        case Fault::RandomBytes:
            reply = randomBytes(4096, 20240501);
            break;
        case Fault::HugeJsonString:
            reply = hugeJson(path);
            break;
        case Fault::HugeGarbage:
            reply = randomBytes(HugeBytes, 7);
            break;
        case Fault::DeepNesting:
            reply = deeplyNested();
            break;
        case Fault::OutOfOrder:
            // Built before the wait, so the held reply tells the state at its arrival, not at its
            // release.
            reply = normalReply(path, asked, fault, nth);
            // The request that was sent first answers last: the first poll, the
            // first search, the versions of the first application.
            if (path.endsWith(QLatin1String("/version/info/")) ? asked.value(QStringLiteral("app_id")).toInt() == 7 : nth == 1)
                hold();
            break;
        case Fault::LateStatus:
            reply = normalReply(path, asked, fault, nth);
            if (nth == 1)
                hold();
            break;
        case Fault::DuplicateStatus:
            // With nth 1, served must reach 2 before this reply goes; the second then waits for a
            // third. The last poll has no successor and waits for releaseHeld(), shutdown or the
            // cap.
            reply = normalReply(path, asked, fault, nth);
            // Each "paid" is still on its way when the next poll goes out.
            hold([this, path, nth] { return served.value(path) > nth; });
            break;
        case Fault::Slow:
            reply = normalReply(path, asked, fault, nth);
            pause(slow);
            break;
        case Fault::DropMidBody: {
            // Copied into the provider below, which httplib calls after this function has
            // returned. The announced length is the whole body: of 100 bytes, 50 are sent before
            // the connection ends.
            const std::string whole = normalReply(path, asked, fault, nth).toStdString();
            out.status = 200;
            out.set_content_provider(whole.size(), "application/json",
                                     [whole](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset == 0)
                                             sink.write(whole.data(), whole.size() / 2);
                                         return false; // the connection goes down with half the body sent
                                     });
            // The provider branches return early, so they report the request as finished
            // themselves.
            finish(path);
            return;
        }
        case Fault::OversizedBody: {
            const std::string start = normalReply(path, asked, fault, nth).toStdString();
            out.status = 200;
            // The full OversizedBytes length is announced, but the body is produced piece by piece
            // and never held in memory as a whole.
            out.set_content_provider(size_t(OversizedBytes), "application/json",
                                     [start](size_t offset, size_t length, httplib::DataSink& sink) {
                                         static const std::string zeros(1 << 16, '0');
                                         if (offset == 0)
                                             return sink.write(start.data(), start.size());
                                         // At most 65,536 characters at a time, and no more than
                                         // the length still wanted, so the body ends exactly at
                                         // the announced size.
                                         return sink.write(zeros.data(), std::min(length, zeros.size()));
                                     });
            finish(path);
            return;
        }
        case Fault::None:
        // Refused changes nothing in a reply from this server; a refused connection needs a port
        // without a listener, such as closedPort() gives. The other faults in this group are
        // carried out inside normalReply().
        case Fault::Refused:
        case Fault::NonObjectList:
        case Fault::PictureBomb:
        case Fault::HugeDisplayedText:
            reply = normalReply(path, asked, fault, nth);
            break;
        }
        out.status = status;
        out.set_content(reply.toStdString(), "application/json");
        finish(path);
    }

    void finish(const QString& path)
    {
        bool close = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Decided under the lock but acted on after it, so stopping the server never happens
            // with the mutex held that other handlers need.
            close = path == closeAfterPath;
            --inHandler[path];
        }
        if (close)
            server.stop();
    }
};

FaultShop::FaultShop()
    : d(new Impl)
{
    d->clock.start();
    d->pictureUrl = TestHelpers::pngDataUrl(QSize(120, 60));
    // Slow replies and kept-alive connections each hold a worker.
    d->server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    auto serve = [this](const httplib::Request& in, httplib::Response& out) { d->serve(in, out); };
    // Matches each path, but only for POST; a GET gets httplib's own 404 and is not recorded.
    d->server.Post(".*", serve);
    // Bound before the thread starts, so the port is known when the constructor returns and the
    // address methods can use it.
    d->port = d->server.bind_to_any_port("127.0.0.1");
    d->thread = std::thread([this] { d->server.listen_after_bind(); });
    // Waits up to one second (500 times 2 ms) for the listener, so neither a first request nor an
    // early stop() comes before the server is running.
    for (int i = 0; i < 500 && !d->server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// The order matters: the flag and the wake-up free held and slow replies first, then the server
// stops, then the thread is joined. Without the flag the join could wait for a held reply until
// its 60-second cap.
FaultShop::~FaultShop()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->stopping = true;
    }
    d->wake.notify_all();
    d->server.stop();
    if (d->thread.joinable())
        d->thread.join();
}

QString FaultShop::apiBaseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/api/soft").arg(d->port);
}

QString FaultShop::beaconUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/hc").arg(d->port);
}

int FaultShop::closedPort()
{
    // Listened on and closed again: the kernel handed it out, nobody listens on it now.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// Replaces the path's earlier fault; Fault::None restores normal replies. slowMs has an effect
// only with Fault::Slow.
void FaultShop::setFault(const QString& path, Fault fault, int slowMs)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->faults.insert(path, fault);
    d->slowMs.insert(path, slowMs);
}

// Keeps a single path, so a second call replaces the first. The shop stops once the next request
// there has been handled.
void FaultShop::closeAfter(const QString& path)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->closeAfterPath = path;
}

// Stops the listener without setting stopping, so held replies stay held until released. The
// destructor still joins the thread.
void FaultShop::closeNow()
{
    d->server.stop();
}

void FaultShop::payEverything()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->everythingPaid = true;
}

// Counts for polls that arrive from now on; an answer already built keeps its old status.
void FaultShop::markPaid(const QString& orderNo)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->paid.insert(orderNo);
}

// The flag is set under the lock, so a reply about to wait cannot miss it.
void FaultShop::releaseHeld()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->released = true;
    }
    d->wake.notify_all();
}

int FaultShop::held() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->holding;
}

// Adds up all paths and includes held and slow replies, so zero means that no handler is at work.
int FaultShop::unanswered() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    int n = 0;
    for (const int count : d->inHandler)
        n += count;
    return n;
}

int FaultShop::answered(const QString& path) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // With three requests arrived and one still in its handler this gives 2; a path never asked
    // gives 0.
    return d->served.value(path) - d->inHandler.value(path);
}

QList<FaultShop::Request> FaultShop::requests() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->recorded;
}

QList<FaultShop::Request> FaultShop::requestsTo(const QString& path) const
{
    QList<Request> matching;
    // requests() returns a copy taken under the lock, so the search runs without it and keeps the
    // order of arrival. Paths must match exactly.
    for (const Request& request : requests()) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}
