// Hostile HTTP against the running shop, from raw sockets on loopback: one
// table of attacks, each held to the same figures while it runs:
//   - the shop's peak memory (VmHWM) stays under 64 MiB,
//   - a normal request on the attacked listener answers within 100 ms at the
//     99th percentile,
//   - every order is as it was afterwards,
// plus what the row itself must show (the reply it gets, the order it leaves
// unpaid). Every attack is bounded in bytes and seconds. Also: SIGTERM ends
// the shop within 2 s with 500 slow connections open, and every order
// answered with success survives kill -9.
#include "support/ShopBudget.h"
#include "support/ShopHttp.h"
#include "support/ShopLauncher.h"
#include "support/ShopStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

using nlohmann::json;
using Clock = std::chrono::steady_clock;

using namespace ShopBudget;

namespace {

// The load for the slow and idle attacks; the SIGTERM test splits it evenly between the two
// listeners.
constexpr int SlowConnections = 500;

const std::string PayStatus = "/api/soft/order/pay_status/";
const std::string WxChat = "/api/soft/order/wxchat_url/";

// Opens a TCP connection to the shop on loopback and returns the descriptor, which the caller must
// close, or -1. The connection is made in blocking mode either way; non-blocking mode is set only
// afterwards, so the caller gets a connection that is already established.
int connectTo(int port, bool blocking = true)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // Limits each blocking send or receive to five seconds. A shop that stops reading then makes
    // sendAll fail instead of hanging the test.
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (!blocking)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// Everything the peer sends until it closes or is silent for timeoutMs.
std::string readAll(int fd, int timeoutMs)
{
    std::string out;
    char buffer[16384];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The wait starts anew after each piece, so timeoutMs limits the silence between pieces
        // and not the whole read.
        if (::poll(&p, 1, timeoutMs) <= 0)
            break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero is an orderly close and a negative value an error such as a reset; in both cases
        // what arrived before is still returned.
        if (n <= 0)
            break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

// Repeats until all bytes are handed over, since send may take only a part. False means that the
// peer closed or that a send timed out, and an unknown part may already have gone out.
bool sendAll(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // Without MSG_NOSIGNAL, writing to a connection the shop has closed would raise SIGPIPE
        // and end the test program.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// One raw exchange: send the bytes (then half-close if asked), read the reply.
std::string rawExchange(int port, const std::string& bytes, bool halfClose = false, int timeoutMs = 3000)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return std::string();
    // The result is not looked at on purpose: the shop may refuse and close before it has read
    // everything, and its reply still counts.
    sendAll(fd, bytes);
    // Ends only the sending direction; the reply can still be read.
    if (halfClose)
        ::shutdown(fd, SHUT_WR);
    std::string reply = readAll(fd, timeoutMs);
    ::close(fd);
    return reply;
}

struct RawReply
{
    // Remains -1 while the bytes hold no complete header block; callers use this to tell "no reply
    // yet" from a refusal.
    int status = -1;
    std::string body;
    // A body that is not JSON leaves a discarded value here, which is no object, so codeOf gives 0
    // for it.
    json envelope;
};

// Splits the first HTTP reply out of raw bytes, using its Content-Length.
RawReply firstReply(const std::string& raw, size_t* consumed = nullptr)
{
    RawReply reply;
    const size_t end = raw.find("\r\n\r\n");
    if (raw.compare(0, 9, "HTTP/1.1 ") != 0 || end == std::string::npos)
        return reply;
    // "HTTP/1.1 " is nine characters, so the status begins at offset 9.
    reply.status = std::atoi(raw.c_str() + 9);
    size_t length = 0;
    const std::string head = raw.substr(0, end);
    const size_t at = head.find("Content-Length: ");
    // The name is matched in exactly this spelling, and 16 is its length with colon and space.
    // Without the header the body is taken as empty.
    if (at != std::string::npos)
        length = std::strtoul(head.c_str() + at + 16, nullptr, 10);
    // substr stops at the end of the data, so a body still on its way comes out short. The
    // consumed size counts the declared length and may then exceed what is there; a caller that
    // reads several replies must compare the two.
    reply.body = raw.substr(end + 4, length);
    // With exceptions turned off, a parse failure gives a discarded value instead of throwing.
    reply.envelope = json::parse(reply.body, nullptr, false);
    if (consumed)
        *consumed = end + 4 + length;
    return reply;
}

// Gives 0 when there is no object or no code, a value none of the attacks expects.
int codeOf(const json& envelope)
{
    return envelope.is_object() ? envelope.value("code", 0) : 0;
}

// Builds a complete request. Each extra header must bring its own line end, because the text is
// inserted right before Content-Length.
std::string post(const std::string& path, const std::string& body, const std::string& extraHeaders = {})
{
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + extraHeaders
        + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Compresses size zero bytes without holding them all: one 1 MiB block is fed again and again. For
// 60,000,000 bytes that is 57 full blocks and a last one of 231,168.
std::string gzipOfZeros(size_t size)
{
    z_stream z{};
    // 15 is the largest window, and adding 16 makes zlib write a gzip wrapper instead of its own.
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    const std::vector<unsigned char> zeros(1 << 20, 0);
    std::string out;
    std::vector<unsigned char> chunk(1 << 16);
    size_t fed = 0;
    int flush = Z_NO_FLUSH;
    do {
        if (z.avail_in == 0 && fed < size) {
            const size_t n = std::min(zeros.size(), size - fed);
            // zlib declares its input pointer as non-const but does not write through it when
            // compressing.
            z.next_in = const_cast<unsigned char*>(zeros.data());
            z.avail_in = static_cast<uInt>(n);
            fed += n;
        }
        // Finishing is asked for only once the last block has been handed over; the same value is
        // then passed until the stream is complete.
        flush = fed == size ? Z_FINISH : Z_NO_FLUSH;
        z.next_out = chunk.data();
        z.avail_out = static_cast<uInt>(chunk.size());
        deflate(&z, flush);
        out.append(reinterpret_cast<char*>(chunk.data()), chunk.size() - z.avail_out);
    } while (!(flush == Z_FINISH && z.avail_out != 0));
    deflateEnd(&z);
    return out;
}

// Many connections that each send a prefix and then one byte per tick.
class Dribblers
{
public:
    // Opens up to count connections and stops at the first failure, so the caller has to compare
    // opened() with what it asked for. The sockets are non-blocking, and no byte is sent before
    // the first tick().
    Dribblers(int port, int count, std::string prefix, char filler)
        : prefix(std::move(prefix))
        , filler(filler)
    {
        for (int i = 0; i < count; ++i) {
            const int fd = connectTo(port, false);
            if (fd < 0)
                break;
            fds.push_back(fd);
            sent.push_back(0);
        }
    }
    // The object owns its sockets, so leaving the scope is what ends the attack's connections.
    ~Dribblers()
    {
        for (int fd : fds)
            ::close(fd);
    }
    int opened() const { return int(fds.size()); }
    // Sends one more byte on every connection; returns how many still took it.
    int tick()
    {
        int alive = 0;
        for (size_t i = 0; i < fds.size(); ++i) {
            // Each connection keeps its own position: first the prefix byte by byte, then the
            // filler for as long as ticks go on. The position moves only when a byte was taken, so
            // a refused one is tried again next time.
            const char byte = sent[i] < prefix.size() ? prefix[sent[i]] : filler;
            // A full or closed connection fails at once instead of holding up the others in the
            // same round.
            if (::send(fds[i], &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) {
                ++sent[i];
                ++alive;
            }
        }
        return alive;
    }

private:
    std::string prefix;
    char filler;
    std::vector<int> fds;
    std::vector<size_t> sent;
};

// What an attack has to show besides the shared figures; empty means it held.
using Verdict = QString;

// What an attack needs to know about the running shop; filled in by attackHolds before the
// attacker thread starts.
struct Target
{
    int api = 0;
    int beacon = 0;
    int port = 0;                     // the attacked listener
    std::string unpaidOrder;          // an order nothing may pay
    std::function<bool()> stopWanted; // the measuring side has enough samples
};

// Each value has a case in runAttack and at least one row in attackHolds_data. A new one needs
// both, and without a case it reports "unknown attack".
enum class Attack {
    SlowHeaders,
    SlowBody,
    IdleConnections,
    ChunkedFlood,
    DeclaredHugeBody,
    GzipBomb,
    MillionHeaders,
    LongUrl,
    BadChunkSize,
    Pipelined,
    HalfClosed,
    OtherMethodsOnPayLink,
    ControlBytesInPayLink,
    MultipartBody,
};

// Holds the slow connections open and fails only if they could not all be opened. How the shop
// treats them is left open, so it may close them; the measuring loop judges whether others are
// still served.
Verdict dribble(const Target& t, const std::string& prefix, char filler)
{
    Dribblers d(t.port, SlowConnections, prefix, filler);
    if (d.opened() < SlowConnections)
        return QStringLiteral("opened only %1 connections").arg(d.opened());
    // Five seconds of one byte every half second on every connection.
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end) {
        d.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return {};
}

// Carries out one attack and says in words what went wrong, or nothing. It runs on its own thread
// beside the measuring loop, so it returns its finding and leaves the QVERIFY to the test.
Verdict runAttack(Attack attack, const Target& t)
{
    const std::string statusBody = json{{"order_no", t.unpaidOrder}}.dump();
    switch (attack) {
    case Attack::SlowHeaders:
        // The two listeners serve different paths, so the request names one that the attacked
        // listener knows.
        return dribble(
            t, "POST " + std::string(t.port == t.api ? PayStatus : "/hc") + " HTTP/1.1\r\nHost: x\r\nX-Slow: ", 'a');
    case Attack::SlowBody:
        return dribble(t,
                       "POST " + std::string(t.port == t.api ? PayStatus : "/hc")
                           + " HTTP/1.1\r\nHost: x\r\nContent-Length: 65536\r\n\r\n",
                       ' ');
    case Attack::IdleConnections: {
        // Connections that send nothing at all, held for four seconds and closed when this case
        // returns.
        Dribblers d(t.port, SlowConnections, std::string(), ' ');
        std::this_thread::sleep_for(std::chrono::seconds(4));
        return d.opened() == SlowConnections ? Verdict() : QStringLiteral("opened only %1").arg(d.opened());
    }
    case Attack::ChunkedFlood: {
        // 200 MB of chunks; the shop must stop reading long before the end.
        const int fd = connectTo(t.port);
        sendAll(fd, "POST " + PayStatus + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
        // The size line is hexadecimal: 10000 is 65536 bytes, and with the line ends a chunk takes
        // 65545 bytes on the wire.
        const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
        size_t sent = 0;
        // Ends early when a send fails, which is what a shop that stopped reading brings about.
        while (sent < 200u * 1000 * 1000 && sendAll(fd, chunk))
            sent += chunk.size();
        const std::string reply = readAll(fd, 1000);
        ::close(fd);
        if (sent >= 200u * 1000 * 1000)
            return QStringLiteral("the shop read all 200 MB");
        // No reply is accepted too, because closing with unread data can reset the connection and
        // drop the answer. If one arrives, it must be 413.
        if (!reply.empty() && firstReply(reply).status != 413)
            return QStringLiteral("answered %1").arg(QString::fromStdString(reply.substr(0, 80)));
        return {};
    }
    case Attack::DeclaredHugeBody: {
        const int fd = connectTo(t.port);
        sendAll(fd, "POST " + PayStatus + " HTTP/1.1\r\nHost: x\r\nContent-Length: 200000000\r\n\r\n");
        // Refused on the headers alone, while the body is still to come.
        const RawReply reply = firstReply(readAll(fd, 2000));
        ::close(fd);
        if (reply.status != 413 || codeOf(reply.envelope) != 41300)
            return QStringLiteral("got HTTP %1 %2")
                .arg(QString::number(reply.status), QString::fromStdString(reply.body));
        return {};
    }
    case Attack::GzipBomb: {
        // 60 MB of zeros packed into a body under the limit: read as the
        // bytes it is (no JSON), never inflated.
        const std::string packed = gzipOfZeros(60u * 1000 * 1000);
        // A larger body would be refused for its size, and the test would then say nothing about
        // decompression.
        if (packed.size() > 64 * 1024)
            return QStringLiteral("bomb of %1 bytes does not fit the limit").arg(packed.size());
        const RawReply reply = firstReply(rawExchange(t.port, post(PayStatus, packed, "Content-Encoding: gzip\r\n")));
        // The same answer as for any body that is not JSON, which shows the packed bytes were
        // parsed as they are.
        if (reply.status != 200 || codeOf(reply.envelope) != 40000)
            return QStringLiteral("got HTTP %1 %2")
                .arg(QString::number(reply.status), QString::fromStdString(reply.body));
        return {};
    }
    case Attack::MillionHeaders: {
        const int fd = connectTo(t.port);
        sendAll(fd, "GET /static/logo.png HTTP/1.1\r\nHost: x\r\n");
        // One batch is 10,000 lines of 8 bytes, or 80,000 bytes; 100 batches make up the million.
        const std::string lines = [] {
            std::string s;
            for (int i = 0; i < 10000; ++i)
                s += "X-A: b\r\n";
            return s;
        }();
        // Stop writing once the refusal is there: writing on into a closed
        // connection would reset it and could drop the reply unread.
        int batches = 0;
        pollfd readable{fd, POLLIN, 0};
        // Polling with a zero timeout returns 0 as long as there is nothing to read, so the loop
        // goes on only while the shop is silent and still takes data.
        while (batches < 100 && ::poll(&readable, 1, 0) == 0 && sendAll(fd, lines))
            ++batches;
        const RawReply reply = firstReply(readAll(fd, 2000));
        ::close(fd);
        if (reply.status != 431 && reply.status != 400)
            return QStringLiteral("got HTTP %1 after %2 headers").arg(reply.status).arg(batches * 10000);
        return {};
    }
    case Attack::LongUrl: {
        // 9000 digits in the path; the shop must refuse the address for its length, with 414,
        // before it looks for an order.
        const RawReply reply = firstReply(
            rawExchange(t.port, "GET /pay/" + std::string(9000, '9') + "?method=alipay HTTP/1.1\r\nHost: x\r\n\r\n"));
        if (reply.status != 414 || codeOf(reply.envelope) != 41400)
            return QStringLiteral("got HTTP %1 %2")
                .arg(QString::number(reply.status), QString::fromStdString(reply.body));
        return {};
    }
    case Attack::BadChunkSize: {
        const RawReply reply = firstReply(rawExchange(
            t.port,
            "POST " + PayStatus + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nZZ\r\n{}\r\n0\r\n\r\n"));
        // "ZZ" is no hexadecimal size, so the request itself is invalid: HTTP 400 is required, and
        // the code for an unknown endpoint is not accepted.
        if (reply.status != 400 || codeOf(reply.envelope) == 40400)
            return QStringLiteral("got HTTP %1 %2")
                .arg(QString::number(reply.status), QString::fromStdString(reply.body));
        return {};
    }
    case Attack::Pipelined: {
        // Ten requests in one write; ten replies must come back, in order.
        std::string batch;
        // Odd requests ask for the real order and even ones for numbers such as "0" or "2" that do
        // not exist. The expected codes thus alternate between 40401 and 20000, and two
        // neighbouring replies in the wrong order are noticed.
        for (int i = 0; i < 10; ++i)
            batch +=
                i % 2 ? post(PayStatus, statusBody) : post(PayStatus, json{{"order_no", std::to_string(i)}}.dump());
        const int fd = connectTo(t.port);
        sendAll(fd, batch);
        std::string raw;
        int answered = 0;
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (answered < 10 && Clock::now() < end) {
            raw += readAll(fd, 200);
            size_t used = 0;
            RawReply reply;
            // Takes complete replies off the front. A status of -1 means the headers are not all
            // there, and used beyond the data means the body is not; both wait for the next read.
            while (answered < 10 && (reply = firstReply(raw, &used)).status != -1 && used <= raw.size()) {
                const int want = answered % 2 ? 20000 : 40401;
                if (codeOf(reply.envelope) != want) {
                    ::close(fd);
                    return QStringLiteral("reply %1 has code %2").arg(answered).arg(codeOf(reply.envelope));
                }
                raw.erase(0, used);
                ++answered;
            }
        }
        ::close(fd);
        return answered == 10 ? Verdict() : QStringLiteral("%1 of 10 answered").arg(answered);
    }
    case Attack::HalfClosed: {
        // The request is complete when the sending side closes, so the shop must still answer it
        // and not take the client for gone.
        const RawReply reply = firstReply(rawExchange(t.port, post(PayStatus, statusBody), true));
        if (reply.status != 200 || codeOf(reply.envelope) != 20000)
            return QStringLiteral("got HTTP %1 %2")
                .arg(QString::number(reply.status), QString::fromStdString(reply.body));
        return {};
    }
    case Attack::OtherMethodsOnPayLink: {
        for (const char* method : {"HEAD", "POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
            // "Connection: close" asks the shop to close after its reply, so the read ends then
            // instead of waiting out its timeout.
            const RawReply reply = firstReply(rawExchange(
                t.port,
                std::string(method) + " /pay/" + t.unpaidOrder
                    + "?method=alipay HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
            if (reply.status != 405)
                return QStringLiteral("%1 got HTTP %2").arg(QLatin1String(method), QString::number(reply.status));
        }
        return {}; // the unpaid order staying unpaid is checked for every row
    }
    case Attack::ControlBytesInPayLink: {
        // Percent-encoded order numbers: a NUL byte, a terminal colour sequence, a script element,
        // a control character with bytes that are invalid in UTF-8, and an image tag that first
        // closes an attribute.
        for (const char* number : {"%00", "%01%1B%5B31m", "%3Cscript%3Ealert(1)%3C%2Fscript%3E", "%C2%85%7F%FF%FE",
                                   "%22%27%3E%3Cimg%20src%3Dx%3E"}) {
            const RawReply reply = firstReply(rawExchange(
                t.port,
                "GET /pay/" + std::string(number) + "?method=alipay HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
            if (reply.status != 404)
                return QStringLiteral("%1 got HTTP %2").arg(QLatin1String(number), QString::number(reply.status));
            for (unsigned char c : reply.body) {
                // Newlines belong to the page itself; other control bytes could only come from the
                // request.
                if ((c < 0x20 && c != '\n') || c == 0x7F)
                    return QStringLiteral("%1: control byte %2 in the page")
                        .arg(QLatin1String(number), QString::number(int(c)));
            }
            // C2 85 is the UTF-8 form of the control character U+0085. Both bytes are above 0x7F,
            // so the loop above does not see them and they are searched for here.
            if (reply.body.find("<script") != std::string::npos || reply.body.find("<img") != std::string::npos
                || reply.body.find("\xC2\x85") != std::string::npos)
                return QStringLiteral("%1: request text in the page unescaped").arg(QLatin1String(number));
            // Decoding replaces invalid bytes, so they do not come back the same: FF would return
            // as EF BF BD and the comparison would fail.
            if (!QString::fromUtf8(reply.body.data(), int(reply.body.size()))
                     .toUtf8()
                     .startsWith(QByteArray::fromStdString(reply.body)))
                return QStringLiteral("%1: page is not UTF-8").arg(QLatin1String(number));
        }
        return {};
    }
    case Attack::MultipartBody: {
        // The form carries a real order number, so a shop that read form fields would answer with
        // success; 40000 shows that it did not.
        const std::string body =
            "--b\r\nContent-Disposition: form-data; name=\"order_no\"\r\n\r\n" + t.unpaidOrder + "\r\n--b--\r\n";
        const RawReply reply =
            firstReply(rawExchange(t.port,
                                   "POST " + WxChat
                                       + " HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                                         "Content-Length: "
                                       + std::to_string(body.size()) + "\r\n\r\n" + body));
        if (reply.status != 200 || codeOf(reply.envelope) != 40000)
            return QStringLiteral("got HTTP %1 %2")
                .arg(QString::number(reply.status), QString::fromStdString(reply.body));
        return {};
    }
    }
    return QStringLiteral("unknown attack");
}

} // namespace

// Needed for the table's Attack column, and placed outside the unnamed namespace because the macro
// specialises a Qt template.
Q_DECLARE_METATYPE(Attack)

class tst_ShopAttack : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void attackHolds_data();
    void attackHolds();
    void sigtermEndsShopWithSlowConnectionsOpen();
    void answeredOrdersSurviveKill9();

private:
    // The stored orders as one text, so that before and after can be compared in a single step.
    std::string ordersSnapshot() const;

    QTemporaryDir dir;
    ShopLauncher shop;
    // The last of the three orders placed at the start; the attacks name it and it must still have
    // status 0 after each.
    std::string unpaidOrder;
    std::string ordersBefore;
};

void tst_ShopAttack::initTestCase()
{
    // Comes before the shop and the sockets: this process alone holds 500 connections at a time,
    // each with its own descriptor.
    raiseFileLimit();
    QVERIFY(dir.isValid());
    QVERIFY2(shop.start(dir.path()), qPrintable(shop.output()));
    // One order for each version at its list price: 199, 299 and 399.
    for (int i = 0; i < 3; ++i) {
        const auto reply = ShopHttp::postJson(
            shop.apiPort(), WxChat,
            {{"mobile", "1380013800" + std::to_string(i)}, {"version_id", 1 + i}, {"price", 199 + 100 * i}});
        QCOMPARE(reply.json.value("code", 0), 20000);
        unpaidOrder = reply.json["data"]["order_no"].get<std::string>();
        // The first order's pay link is opened once, so the snapshot holds an order whose link was
        // followed beside two whose links were not.
        if (i == 0)
            QCOMPARE(ShopHttp::get(shop.apiPort(), "/pay/" + unpaidOrder + "?method=wxpay").status, 200);
    }
    // Taken after the pay link was opened, since that is the state the attacks must not change.
    ordersBefore = ordersSnapshot();
    // A failed query gives an empty text, and two empty texts would later compare equal.
    QVERIFY(!ordersBefore.empty());
}

void tst_ShopAttack::cleanupTestCase()
{
    QCOMPARE(shop.stop(), 0);
}

std::string tst_ShopAttack::ordersSnapshot() const
{
    ShopStore store((dir.path() + QStringLiteral("/shop.sqlite3")).toStdString());
    // Sorted by id so that equal contents give equal text. The update time is included, so a
    // change shows even if it leaves the status and price alone.
    return store.text("SELECT group_concat(order_no || ' ' || status || ' ' || price_cents || ' ' || pay_method || ' '"
                      " || updated_at, ';') FROM (SELECT * FROM orders ORDER BY id)");
}

// The attacks that hold many connections run against both listeners, as each must withstand them;
// the rest go to the API only.
void tst_ShopAttack::attackHolds_data()
{
    QTest::addColumn<Attack>("attack");
    QTest::addColumn<bool>("onBeacon");
    QTest::newRow("500 slow headers, API") << Attack::SlowHeaders << false;
    QTest::newRow("500 slow headers, beacon") << Attack::SlowHeaders << true;
    QTest::newRow("500 slow bodies, API") << Attack::SlowBody << false;
    QTest::newRow("500 slow bodies, beacon") << Attack::SlowBody << true;
    QTest::newRow("500 idle connections, API") << Attack::IdleConnections << false;
    QTest::newRow("500 idle connections, beacon") << Attack::IdleConnections << true;
    QTest::newRow("200 MB chunked body") << Attack::ChunkedFlood << false;
    QTest::newRow("200 MB declared body") << Attack::DeclaredHugeBody << false;
    QTest::newRow("gzip bomb 60 MB") << Attack::GzipBomb << false;
    QTest::newRow("a million headers") << Attack::MillionHeaders << false;
    QTest::newRow("9 KB URL") << Attack::LongUrl << false;
    QTest::newRow("bad chunk size") << Attack::BadChunkSize << false;
    QTest::newRow("10 pipelined requests") << Attack::Pipelined << false;
    QTest::newRow("half-closed client") << Attack::HalfClosed << false;
    QTest::newRow("other methods on a pay link") << Attack::OtherMethodsOnPayLink << false;
    QTest::newRow("control bytes in a pay link") << Attack::ControlBytesInPayLink << false;
    QTest::newRow("multipart body") << Attack::MultipartBody << false;
}

void tst_ShopAttack::attackHolds()
{
    QFETCH(Attack, attack);
    QFETCH(bool, onBeacon);
    Target target;
    target.api = shop.apiPort();
    target.beacon = shop.beaconPort();
    target.port = onBeacon ? target.beacon : target.api;
    target.unpaidOrder = unpaidOrder;

    Verdict verdict;
    std::atomic<bool> done{false};
    // The thread uses this function's variables by reference, so it must be joined before any
    // check that could return early; none stands between here and the join.
    std::thread attacker([&] {
        verdict = runAttack(attack, target);
        // Set after the verdict is written. The verdict itself is read only after the join, so it
        // needs no lock.
        done = true;
    });
    // A buyer's requests on the attacked listener, one connection each, for
    // as long as the attack runs (and at least a second).
    std::vector<double> latencies;
    int failed = 0;
    const auto start = Clock::now();
    // The extra condition covers attacks that end within milliseconds, which would otherwise leave
    // hardly any samples.
    while (!done || Clock::now() - start < std::chrono::seconds(1)) {
        const auto t0 = Clock::now();
        const auto reply = onBeacon ? ShopHttp::postJson(target.beacon, "/hc", {{"eid", "10"}})
                                    : ShopHttp::postJson(target.api, PayStatus, {{"order_no", unpaidOrder}});
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        // Counted instead of checked on the spot, because a failing check would return with the
        // thread still running.
        if (reply.status != 200 || reply.json.value("code", 0) != 20000)
            ++failed;
        QTest::qWait(20); // also drains the shop's output
        shop.output();
    }
    attacker.join();

    const double p99 = percentile(latencies, 99);
    // The peak covers the process since its start, so memory used in an earlier row still counts
    // in later ones.
    const long peak = peakMemoryKiB(shop.processId());
    // Printed before the checks, so the figures are in the log even when one of them fails.
    qInfo("%s: %zu normal requests, p50 %.1f ms, p99 %.1f ms, max %.1f ms; shop peak %ld KiB", QTest::currentDataTag(),
          latencies.size(), percentile(latencies, 50), p99, percentile(latencies, 100), peak);
    QVERIFY2(verdict.isEmpty(), qPrintable(verdict));
    QCOMPARE(failed, 0);
    QVERIFY2(p99 <= LatencyP99Ms, qPrintable(QStringLiteral("p99 %1 ms").arg(p99)));
    // A peak that could not be read must not pass as a low one.
    QVERIFY(peak > 0);
    if (CheckMemory)
        QVERIFY2(peak < MemoryLimitKiB, qPrintable(QStringLiteral("peak %1 KiB").arg(peak)));
    QCOMPARE(ordersSnapshot(), ordersBefore);
    // Asks the shop as well as the file: the API too must report status 0, not paid.
    QCOMPARE(ShopHttp::postJson(target.api, PayStatus, {{"order_no", unpaidOrder}}).json["data"]["status"].get<int>(),
             0);
}

void tst_ShopAttack::sigtermEndsShopWithSlowConnectionsOpen()
{
    // This folder and shop hide the members of the same names, so the shared shop goes on running
    // for the other tests.
    QTemporaryDir dir;
    ShopLauncher shop;
    QVERIFY2(shop.start(dir.path()), qPrintable(shop.output()));
    Dribblers api(shop.apiPort(), SlowConnections / 2, "POST /hc HTTP/1.1\r\nHost: x\r\nX-Slow: ", 'a');
    Dribblers beacon(shop.beaconPort(), SlowConnections / 2,
                     "POST /hc HTTP/1.1\r\nHost: x\r\nContent-Length: 60000\r\n\r\n", ' ');
    QCOMPARE(api.opened() + beacon.opened(), SlowConnections);
    // Lets the connections send for about a second, so the signal meets a shop in the middle of
    // unfinished requests.
    for (int i = 0; i < 4; ++i) {
        api.tick();
        beacon.tick();
        QTest::qWait(250);
    }
    ::kill(shop.processId(), SIGTERM);
    QElapsedTimer timer;
    timer.start();
    // Waits longer than the two seconds allowed, so a shop that is merely late is reported with
    // its actual time.
    QVERIFY(shop.waitForExit(5000));
    qInfo("ended %lld ms after SIGTERM with %d slow connections open", timer.elapsed(), SlowConnections);
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    // Exit code 0 means the shop handled the signal and ended in order.
    QCOMPARE(shop.stop(), 0);
    QVERIFY(shop.output().contains(QStringLiteral("stopping")));
}

// Several buyers order without pause until the shop is killed, then the file is compared with the
// numbers they were given. Only orders answered with success count; one still in progress at the
// kill may be there or not.
void tst_ShopAttack::answeredOrdersSurviveKill9()
{
    QTemporaryDir dir;
    ShopLauncher shop;
    QVERIFY2(shop.start(dir.path()), qPrintable(shop.output()));
    // Buyers order as fast as they can; the shop dies mid-stream.
    constexpr int Buyers = 4;
    // One list for each buyer, written only by its own thread and read after the join.
    std::vector<std::vector<std::string>> answered(Buyers);
    std::atomic<bool> stop{false};
    std::atomic<int> answeredCount{0};
    std::vector<std::thread> buyers;
    for (int b = 0; b < Buyers; ++b) {
        // The index is copied because the loop variable changes while the threads run.
        buyers.emplace_back([&, b] {
            while (!stop) {
                const auto reply = ShopHttp::postJson(
                    shop.apiPort(), WxChat,
                    {{"mobile", "1390000000" + std::to_string(b)}, {"version_id", 1}, {"price", 199}});
                if (reply.status == 200 && reply.json.value("code", 0) == 20000) {
                    answered[size_t(b)].push_back(reply.json["data"]["order_no"].get<std::string>());
                    ++answeredCount;
                }
            }
        });
    }
    // Killed once it is well into its stream of orders (its output drained
    // meanwhile, or the shop would block writing it).
    QElapsedTimer ordering;
    ordering.start();
    // Goes on at 100 answered orders or after 20 seconds, whichever is first, so a slow shop fails
    // the check below instead of hanging the test.
    while (answeredCount < 100 && ordering.elapsed() < 20000) {
        QTest::qWait(20);
        shop.output();
    }
    ::kill(shop.processId(), SIGKILL);
    // SIGKILL cannot be handled, so the shop gets no chance to write anything on its way out; only
    // what had already reached the file is found.
    QVERIFY(shop.waitForExit(5000));
    stop = true;
    for (auto& t : buyers)
        t.join();
    QVERIFY2(answeredCount >= 100, qPrintable(QString::number(answeredCount)));

    ShopStore store((dir.path() + QStringLiteral("/shop.sqlite3")).toStdString());
    // SQLite answers this check with the single row "ok" when it finds no damage.
    QCOMPARE(QString::fromStdString(store.text("PRAGMA integrity_check")), QStringLiteral("ok"));
    size_t total = 0;
    for (const auto& numbers : answered) {
        for (const std::string& n : numbers) {
            // Exactly one row for each number: 0 would be a lost order and 2 a repeated one.
            QVERIFY2(store.scalar("SELECT COUNT(*) FROM orders WHERE order_no = '" + n + "'") == 1, n.c_str());
            ++total;
        }
    }
    qInfo("%zu answered orders, all in the database after kill -9", total);
    QVERIFY(total > 0);
    // The shop starts again on the same file and still serves them.
    ShopLauncher again;
    QVERIFY2(again.start(dir.path()), qPrintable(again.output()));
    // An unknown order would get 40401, so 20000 shows that the restarted shop found this one.
    QCOMPARE(ShopHttp::postJson(again.apiPort(), PayStatus, {{"order_no", answered[0].back()}}).json.value("code", 0),
             20000);
    QCOMPARE(again.stop(), 0);
}

// Runs on a core application only, since the test needs an event loop for the shop's process but
// no display.
QTEST_GUILESS_MAIN(tst_ShopAttack)
#include "tst_shopattack.moc"
