#pragma once

#include "ShopRules.h"

#include <memory>
#include <optional>
#include <string>

struct MHD_Daemon;
class ShopDatabase;
class ShopOptions;

// The two HTTP(S) listeners of the shop: the API (six endpoints under
// /api/soft, plus the pictures, downloads and pay page it hands out) and the
// tracking beacon /hc. Event-driven (libmicrohttpd on epoll): a connection
// costs a socket and a small fixed buffer, never a thread, so slow or idle
// peers cannot hold up anyone else.
class ShopServer
{
public:
    // Limits on what one request may bring.
    static constexpr std::size_t MaxUrlBytes = 8 * 1024;
    static constexpr unsigned MaxHeaders = 64;
    // Request line and headers must fit this per-connection buffer.
    static constexpr std::size_t ConnectionMemory = 16 * 1024;
    // A connection that sends or takes nothing for this long is closed.
    static constexpr unsigned IdleSeconds = 10;

    ShopServer(ShopDatabase& db, const ShopOptions& options);
    ~ShopServer();
    ShopServer(const ShopServer&) = delete;
    ShopServer& operator=(const ShopServer&) = delete;

    // Binds both ports, prints one "... listening on URL" line per listener
    // and serves on background threads. False with a reason when a port is
    // taken or the certificate cannot be used.
    bool start(std::string& error);
    void stop();

    int apiPort() const { return boundApiPort; }
    int beaconPort() const { return boundBeaconPort; }
    const std::string& publicUrl() const { return publicBaseUrl; }
    // Where each listener is reached: http(s)://HOST:PORT/api/soft and .../hc.
    const std::string& apiUrl() const { return apiListenUrl; }
    const std::string& beaconUrl() const { return beaconListenUrl; }

    struct Listener; // what a daemon's callbacks need, one per listener

private:
    MHD_Daemon* startDaemon(Listener& listener, int socket, unsigned threads, std::string& error);

    ShopDatabase& db;
    const ShopOptions& options;
    std::optional<ShopRules> rules;
    std::unique_ptr<Listener> api;
    std::unique_ptr<Listener> beacon;
    MHD_Daemon* apiDaemon = nullptr;
    MHD_Daemon* beaconDaemon = nullptr;
    std::string tlsCert;
    std::string tlsKey;
    unsigned connectionLimit = 0;
    int boundApiPort = 0;
    int boundBeaconPort = 0;
    std::string publicBaseUrl;
    std::string apiListenUrl;
    std::string beaconListenUrl;
};
