#include "ShopServer.h"

#include "ShopOptions.h"
#include "ShopRoutes.h"
#include "StaticAssets.h"
#include "UpdateFiles.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

// Bytes of unfinished request bodies held by all connections together. Each
// body is bounded on its own; this bounds their sum when many peers send
// large bodies slowly at once.
std::atomic<std::size_t> bodyBytesHeld{0};
constexpr std::size_t BodyBudget = 16 * 1024 * 1024;

// The state of one request while its body arrives.
struct Exchange
{
    std::string body;
    std::size_t received = 0;
    bool replied = false;

    Exchange() = default;
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;
    ~Exchange() { release(); }
    void release()
    {
        bodyBytesHeld -= body.size();
        std::string().swap(body);
    }
};

using Headers = std::initializer_list<std::pair<const char*, std::string>>;

MHD_Result send(MHD_Connection* connection, unsigned status, const std::string& contentType, const std::string& body,
                Headers headers = {})
{
    MHD_Response* response =
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentType.c_str());
    for (const auto& [name, value] : headers)
        MHD_add_response_header(response, name, value.c_str());
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
}

MHD_Result sendEnvelope(MHD_Connection* connection, unsigned status, int code, const std::string& msg,
                        Headers headers = {})
{
    return send(connection, status, "application/json; charset=utf-8", ShopRules::envelopeText(code, msg), headers);
}

std::string peerAddress(MHD_Connection* connection)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr)
        return std::string();
    char text[INET6_ADDRSTRLEN] = {};
    const sockaddr* address = info->client_addr;
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    return text;
}

bool readFile(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return !out.empty();
}

std::string urlHost(const std::string& host)
{
    if (host == "0.0.0.0" || host == "::")
        return "127.0.0.1";
    if (host.find(':') != std::string::npos)
        return "[" + host + "]";
    return host;
}

// A listening socket of our own: SO_REUSEADDR but not SO_REUSEPORT, so a
// second shop on a taken port fails instead of sharing it, and the full
// backlog, so bursts of buyers do not wait for a SYN retry.
int listenOn(const std::string& host, int port, int& boundPort, std::string& error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
        error = "cannot listen on " + host + " port " + std::to_string(port) + ": unknown address";
        return -1;
    }
    const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, found->ai_protocol);
    int yes = 1;
    bool ok = fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0
        && ::bind(fd, found->ai_addr, found->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0;
    freeaddrinfo(found);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (ok && getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
        boundPort = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                                : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    } else {
        ok = false;
    }
    if (!ok) {
        error = "cannot listen on " + host + " port " + std::to_string(port) + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// Raises the open-file limit as far as allowed and returns how many
// connections each listener may hold within it.
unsigned connectionLimitPerListener(bool tls)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        const rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? 65536 : std::min<rlim_t>(limit.rlim_max, 65536);
        if (wanted > limit.rlim_cur) {
            limit.rlim_cur = wanted;
            setrlimit(RLIMIT_NOFILE, &limit);
            getrlimit(RLIMIT_NOFILE, &limit);
        }
    }
    // Room for the database, the standard streams and the listeners; the cap
    // keeps the worst case of full connection buffers within a few dozen MiB
    // (a TLS session adds some 30 KiB to each connection).
    const rlim_t usable = limit.rlim_cur > 64 ? (limit.rlim_cur - 64) / 2 : 16;
    return static_cast<unsigned>(std::min<rlim_t>(usable, tls ? 800 : 1000));
}

} // namespace

struct ShopServer::Listener
{
    ShopRules* rules = nullptr;
    bool beacon = false;
    UpdateFiles updates;
};

namespace {

// Refusals decided on the request line and headers alone, before any body
// is read: a declared body over the limit is never waited for.
MHD_Result refuseEarly(MHD_Connection* connection, const std::string& url, bool& refused)
{
    refused = true;
    if (url.size() > ShopServer::MaxUrlBytes)
        return sendEnvelope(connection, MHD_HTTP_URI_TOO_LONG, ShopRules::UrlTooLong, "request URL too long");
    if (MHD_get_connection_values(connection, MHD_HEADER_KIND, nullptr, nullptr) > int(ShopServer::MaxHeaders))
        return sendEnvelope(connection, MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE, ShopRules::HeadersTooLarge,
                            "too many request headers");
    if (const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
        errno = 0;
        const unsigned long long declared = std::strtoull(length, nullptr, 10);
        if (errno != 0 || declared > ShopRules::MaxBodyBytes)
            return sendEnvelope(connection, MHD_HTTP_CONTENT_TOO_LARGE, ShopRules::BodyTooLarge,
                                "request body larger than 64 KiB");
    }
    refused = false;
    return MHD_YES;
}

// The reply to a whole request (its body, if any, read and bounded).
MHD_Result answer(ShopServer::Listener& listener, MHD_Connection* connection, const std::string& url,
                  const std::string& method, Exchange& exchange)
{
    using Route = ShopRoutes::Route;
    const ShopRoutes::Target target = listener.beacon ? ShopRoutes::beacon(url) : ShopRoutes::api(url);
    if (target.route == Route::None)
        return sendEnvelope(connection, MHD_HTTP_NOT_FOUND, ShopRules::NoSuchEndpoint, "no such endpoint");
    if (!ShopRoutes::allows(target.route, method)) {
        const ShopRoutes::Methods methods = ShopRoutes::methods(target.route);
        return sendEnvelope(connection, MHD_HTTP_METHOD_NOT_ALLOWED, ShopRules::WrongMethod, methods.refusal,
                            {{MHD_HTTP_HEADER_ALLOW, methods.allow}});
    }
    switch (target.route) {
    case Route::None:
        break;
    case Route::Api: {
        if (exchange.received > ShopRules::MaxBodyBytes)
            return sendEnvelope(connection, MHD_HTTP_CONTENT_TOO_LARGE, ShopRules::BodyTooLarge,
                                "request body larger than 64 KiB");
        const ShopRules::Answer answer = listener.rules->call(target.call, exchange.body, peerAddress(connection));
        exchange.release();
        return send(connection, answer.internalError ? MHD_HTTP_INTERNAL_SERVER_ERROR : MHD_HTTP_OK,
                    "application/json; charset=utf-8", ShopRules::toText(answer.envelope));
    }
    case Route::Static: {
        const StaticAssets::Asset* asset = StaticAssets::find(target.name);
        if (!asset)
            return send(connection, MHD_HTTP_NOT_FOUND, "text/plain; charset=utf-8", "no such picture\n");
        MHD_Response* response = MHD_create_response_from_buffer(asset->size, const_cast<unsigned char*>(asset->data),
                                                                 MHD_RESPMEM_PERSISTENT);
        if (!response)
            return MHD_NO;
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, StaticAssets::contentType(target.name).c_str());
        MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "max-age=3600");
        const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
        MHD_destroy_response(response);
        return queued;
    }
    case Route::Download: {
        const auto file = listener.rules->download(target.name);
        if (!file)
            return send(connection, MHD_HTTP_NOT_FOUND, "text/plain; charset=utf-8", "no such download\n");
        // The name matched a stored link and only holds [A-Za-z0-9_.-].
        return send(connection, MHD_HTTP_OK, "text/plain; charset=utf-8", file->text,
                    {{MHD_HTTP_HEADER_CONTENT_DISPOSITION, "attachment; filename=\"" + file->fileName + "\""}});
    }
    case Route::Update: {
        const auto path = listener.updates.path(target.name);
        const int fd = path ? ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW) : -1;
        struct stat info = {};
        if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            if (fd >= 0)
                ::close(fd);
            return send(connection, MHD_HTTP_NOT_FOUND, "text/plain; charset=utf-8", "no such update file\n");
        }
        // Read from the file as the reply goes out: an installer is never held in memory.
        MHD_Response* response = MHD_create_response_from_fd(static_cast<uint64_t>(info.st_size), fd);
        if (!response) {
            ::close(fd);
            return MHD_NO;
        }
        const bool manifest = target.name == UpdateFiles::ManifestName;
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE,
                                manifest ? "application/json" : "application/octet-stream");
        MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-cache");
        const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
        MHD_destroy_response(response);
        return queued;
    }
    case Route::Pay: {
        const char* payMethod = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "method");
        const ShopRules::Page page = listener.rules->payPage(target.name, payMethod ? payMethod : "");
        const unsigned status = page.kind == ShopRules::Page::Kind::Shown ? MHD_HTTP_OK
            : page.kind == ShopRules::Page::Kind::NotFound                ? MHD_HTTP_NOT_FOUND
                                                                          : MHD_HTTP_INTERNAL_SERVER_ERROR;
        return send(connection, status, "text/html; charset=utf-8", page.html);
    }
    }
    return MHD_NO;
}

MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                     const char* /*version*/, const char* uploadData, size_t* uploadDataSize, void** state)
{
    auto& listener = *static_cast<ShopServer::Listener*>(cls);
    auto* exchange = static_cast<Exchange*>(*state);
    if (!exchange) {
        // First call: headers only. Replies wait for the end of the request
        // (over TLS a reply queued this early waits some 40 ms before it
        // leaves), except refusals on the headers, which end the connection.
        exchange = new Exchange;
        *state = exchange;
        bool refused = false;
        const MHD_Result result = refuseEarly(connection, url ? url : "", refused);
        exchange->replied = refused;
        return result;
    }
    if (exchange->replied) {
        *uploadDataSize = 0;
        return MHD_YES;
    }
    if (*uploadDataSize > 0) {
        // Chunked bodies carry no length up front: count as they come and
        // keep nothing past the limit.
        const std::size_t size = *uploadDataSize;
        *uploadDataSize = 0;
        exchange->received += size;
        if (exchange->received <= ShopRules::MaxBodyBytes) {
            // Over the budget the shop sheds this connection rather than grow.
            if (bodyBytesHeld.fetch_add(size) + size > BodyBudget) {
                bodyBytesHeld -= size;
                return MHD_NO;
            }
            exchange->body.append(uploadData, size);
        }
        // Far past the limit the rest is not worth reading: drop the connection.
        return exchange->received > 16 * ShopRules::MaxBodyBytes ? MHD_NO : MHD_YES;
    }
    exchange->replied = true;
    return answer(listener, connection, url ? url : "", method ? method : "", *exchange);
}

// GnuTLS writes a reply's headers and body as separate records; without this
// the second one waits for the peer's delayed acknowledgement (some 40 ms).
// Plain connections are left to libmicrohttpd, which corks them itself.
void onConnection(void* tls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code)
{
    if (!tls || code != MHD_CONNECTION_NOTIFY_STARTED)
        return;
    if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)) {
        int yes = 1;
        setsockopt(info->connect_fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    }
}

void onCompleted(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode)
{
    delete static_cast<Exchange*>(*state);
    *state = nullptr;
}

} // namespace

ShopServer::ShopServer(ShopDatabase& db, const ShopOptions& options)
    : db(db)
    , options(options)
{
}

ShopServer::~ShopServer()
{
    stop();
}

MHD_Daemon* ShopServer::startDaemon(Listener& listener, int socket, unsigned threads, std::string& error)
{
    unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD;
    const bool tls = !tlsCert.empty();
    if (tls)
        flags |= MHD_USE_TLS;
    MHD_Daemon* daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &onRequest, &listener, MHD_OPTION_LISTEN_SOCKET, socket,
        MHD_OPTION_THREAD_POOL_SIZE, threads, MHD_OPTION_CONNECTION_LIMIT, connectionLimit,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, ConnectionMemory, MHD_OPTION_CONNECTION_TIMEOUT, IdleSeconds,
        MHD_OPTION_NOTIFY_COMPLETED, &onCompleted, nullptr, tls ? MHD_OPTION_HTTPS_MEM_CERT : MHD_OPTION_END,
        tlsCert.c_str(), MHD_OPTION_HTTPS_MEM_KEY, tlsKey.c_str(), MHD_OPTION_NOTIFY_CONNECTION, &onConnection,
        tls ? this : nullptr, MHD_OPTION_END);
    if (!daemon) {
        ::close(socket);
        error = tls ? "cannot serve HTTPS: the certificate or key is not usable" : "cannot start the HTTP listener";
    }
    return daemon;
}

bool ShopServer::start(std::string& error)
{
    if (!options.tlsCertFile.empty()) {
        if (!MHD_is_feature_supported(MHD_FEATURE_TLS)) {
            error = "this build of libmicrohttpd has no TLS";
            return false;
        }
        if (!readFile(options.tlsCertFile, tlsCert)) {
            error = "cannot read the certificate " + options.tlsCertFile;
            return false;
        }
        if (!readFile(options.tlsKeyFile, tlsKey)) {
            error = "cannot read the key " + options.tlsKeyFile;
            return false;
        }
    }
    connectionLimit = connectionLimitPerListener(!tlsCert.empty());

    const int apiSocket = listenOn(options.host, options.apiPort, boundApiPort, error);
    if (apiSocket < 0)
        return false;
    const int beaconSocket = listenOn(options.host, options.beaconPort, boundBeaconPort, error);
    if (beaconSocket < 0) {
        ::close(apiSocket);
        return false;
    }
    const std::string scheme = tlsCert.empty() ? "http://" : "https://";
    publicBaseUrl = options.publicUrl.empty() ? scheme + urlHost(options.host) + ":" + std::to_string(boundApiPort)
                                              : options.publicUrl;
    rules.emplace(db, publicBaseUrl);
    api.reset(new Listener{&*rules, false, UpdateFiles(options.updateManifest)});
    beacon.reset(new Listener{&*rules, true, UpdateFiles()});

    // Handlers are short but may wait for the disk (an order is committed
    // before it is answered): a few threads keep one wait from holding the rest.
    apiDaemon = startDaemon(*api, apiSocket, 4, error);
    if (!apiDaemon) {
        ::close(beaconSocket);
        return false;
    }
    beaconDaemon = startDaemon(*beacon, beaconSocket, 2, error);
    if (!beaconDaemon)
        return false;

    const std::string base = scheme + urlHost(options.host) + ":";
    apiListenUrl = base + std::to_string(boundApiPort) + "/api/soft";
    beaconListenUrl = base + std::to_string(boundBeaconPort) + "/hc";
    std::printf("api listening on %s\n", apiListenUrl.c_str());
    std::printf("beacon listening on %s\n", beaconListenUrl.c_str());
    std::printf("public url %s\n", publicBaseUrl.c_str());
    std::fflush(stdout);
    return true;
}

void ShopServer::stop()
{
    // Stopping a daemon closes every connection it holds, however slow.
    if (apiDaemon)
        MHD_stop_daemon(apiDaemon);
    if (beaconDaemon)
        MHD_stop_daemon(beaconDaemon);
    apiDaemon = nullptr;
    beaconDaemon = nullptr;
}
