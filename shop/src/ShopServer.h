#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <string>
#include <thread>

class ShopDatabase;
class ShopOptions;

// The two HTTP listeners of the shop: the API (six endpoints under /api/soft,
// plus the pictures, downloads and pay page it hands out) and the tracking
// beacon /hc.
class ShopServer
{
public:
    // Request bodies above this are refused before they reach a handler.
    static constexpr std::size_t kMaxBodyBytes = 64 * 1024;

    ShopServer(ShopDatabase &db, const ShopOptions &options);
    ~ShopServer();
    ShopServer(const ShopServer &) = delete;
    ShopServer &operator=(const ShopServer &) = delete;

    // Binds both ports, prints one "... listening on URL" line per listener
    // and serves on background threads. False with a reason when a port is taken.
    bool start(std::string &error);
    void stop();

    int apiPort() const { return apiPort_; }
    int beaconPort() const { return beaconPort_; }
    const std::string &publicUrl() const { return publicUrl_; }

private:
    using Json = nlohmann::ordered_json;

    void routeApi();
    void routeBeacon();
    void postJson(httplib::Server &server, const std::string &path,
                  Json (ShopServer::*handler)(const Json &, const httplib::Request &));

    Json appInfo(const Json &body, const httplib::Request &req);
    Json versionInfo(const Json &body, const httplib::Request &req);
    Json wxchatUrl(const Json &body, const httplib::Request &req);
    Json aliUrl(const Json &body, const httplib::Request &req);
    Json payStatus(const Json &body, const httplib::Request &req);
    Json ordersOfMobile(const Json &body, const httplib::Request &req);
    Json beaconEvent(const Json &body, const httplib::Request &req);

    void servePicture(const httplib::Request &req, httplib::Response &res);
    void serveDownload(const httplib::Request &req, httplib::Response &res);
    void servePayPage(const httplib::Request &req, httplib::Response &res);

    // A stored link as handed out: shop paths get the public base in front.
    std::string absoluteUrl(const std::string &link) const;
    std::string payUrl(const std::string &orderNo, const char *method) const;

    ShopDatabase &db_;
    const ShopOptions &options_;
    httplib::Server api_;
    httplib::Server beacon_;
    int apiSocket_ = -1; // the API listener, to widen its backlog after bind
    std::thread apiThread_;
    std::thread beaconThread_;
    std::atomic<bool> stopping_{false};
    int apiPort_ = 0;
    int beaconPort_ = 0;
    std::string publicUrl_;
};
