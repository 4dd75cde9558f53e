#pragma once

#include "ShopRules.h"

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
    static constexpr std::size_t kMaxUrlBytes = 8 * 1024;
    static constexpr unsigned kMaxHeaders = 64;
    // Request line and headers must fit this per-connection buffer.
    static constexpr std::size_t kConnectionMemory = 16 * 1024;
    // A connection that sends or takes nothing for this long is closed.
    static constexpr unsigned kIdleSeconds = 10;

    ShopServer(ShopDatabase &db, const ShopOptions &options);
    ~ShopServer();
    ShopServer(const ShopServer &) = delete;
    ShopServer &operator=(const ShopServer &) = delete;

    // Binds both ports, prints one "... listening on URL" line per listener
    // and serves on background threads. False with a reason when a port is
    // taken or the certificate cannot be used.
    bool start(std::string &error);
    void stop();

    int apiPort() const { return apiPort_; }
    int beaconPort() const { return beaconPort_; }
    const std::string &publicUrl() const { return publicUrl_; }

    struct Listener; // what a daemon's callbacks need, one per listener

private:
    MHD_Daemon *startDaemon(Listener &listener, int socket, unsigned threads, std::string &error);

    ShopDatabase &db_;
    const ShopOptions &options_;
    std::optional<ShopRules> rules_;
    Listener *api_ = nullptr;
    Listener *beacon_ = nullptr;
    MHD_Daemon *apiDaemon_ = nullptr;
    MHD_Daemon *beaconDaemon_ = nullptr;
    std::string tlsCert_;
    std::string tlsKey_;
    unsigned connectionLimit_ = 0;
    int apiPort_ = 0;
    int beaconPort_ = 0;
    std::string publicUrl_;
};
