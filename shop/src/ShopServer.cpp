#include "ShopServer.h"

#include "Money.h"
#include "QrCodeImage.h"
#include "ShopDatabase.h"
#include "ShopOptions.h"
#include "StaticAssets.h"

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Json = nlohmann::ordered_json;

constexpr int kOk = 20000;
constexpr int kBadJson = 40000;       // body is not one JSON object
constexpr int kMissingKey = 40001;
constexpr int kWrongType = 40002;
constexpr int kBadMobile = 40003;
constexpr int kUnknownVersion = 40004;
constexpr int kWrongPrice = 40005;
constexpr int kNoSuchEndpoint = 40400;
constexpr int kUnknownOrder = 40401;
constexpr int kBodyTooLarge = 41300;
constexpr int kStorageError = 50000;

// A request the shop will not serve; becomes an error envelope.
struct Refusal
{
    int code;
    std::string msg;
};

Json envelope(int code, const std::string &msg, Json data = Json::object())
{
    Json reply;
    reply["code"] = code;
    reply["msg"] = msg;
    reply["data"] = std::move(data);
    return reply;
}

void sendJson(httplib::Response &res, const Json &reply)
{
    // Stored texts are valid UTF-8, but replace rather than throw if one is not.
    res.set_content(reply.dump(-1, ' ', false, Json::error_handler_t::replace),
                    "application/json; charset=utf-8");
}

const Json &field(const Json &body, const char *key)
{
    const auto it = body.find(key);
    if (it == body.end())
        throw Refusal{kMissingKey, std::string("missing key \"") + key + "\""};
    return *it;
}

std::string stringField(const Json &body, const char *key)
{
    const Json &value = field(body, key);
    if (!value.is_string())
        throw Refusal{kWrongType, std::string("\"") + key + "\" must be a JSON string"};
    return value.get<std::string>();
}

std::int64_t integerField(const Json &body, const char *key)
{
    const Json &value = field(body, key);
    if (!value.is_number_integer())
        throw Refusal{kWrongType, std::string("\"") + key + "\" must be a JSON integer"};
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        throw Refusal{kWrongType, std::string("\"") + key + "\" is out of range"};
    return value.get<std::int64_t>();
}

double numberField(const Json &body, const char *key)
{
    const Json &value = field(body, key);
    if (!value.is_number())
        throw Refusal{kWrongType, std::string("\"") + key + "\" must be a JSON number"};
    return value.get<double>();
}

bool isMobileNumber(const std::string &mobile)
{
    if (mobile.size() < 4 || mobile.size() > 11)
        return false;
    for (char c : mobile) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

std::string htmlEscape(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string htmlPage(const std::string &title, const std::string &body)
{
    return "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>" + title + "</title>"
           "<style>body{font-family:sans-serif;text-align:center;margin-top:3em;color:#1F2D3D}"
           "h1{color:#378CFF}</style></head><body>" + body + "</body></html>\n";
}

std::string urlHost(const std::string &host)
{
    if (host == "0.0.0.0" || host == "::")
        return "127.0.0.1";
    if (host.find(':') != std::string::npos)
        return "[" + host + "]";
    return host;
}

// Like httplib's defaults but without SO_REUSEPORT: a second shop started on
// a taken port must fail instead of silently sharing it with the first.
void exclusivePortOptions(socket_t sock)
{
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// Unknown paths and oversized bodies still answer in the envelope; pages that
// already wrote their own body keep it.
httplib::Server::HandlerResponse envelopeErrors(const httplib::Request &, httplib::Response &res)
{
    if (!res.body.empty())
        return httplib::Server::HandlerResponse::Unhandled;
    if (res.status == 413)
        sendJson(res, envelope(kBodyTooLarge, "request body larger than 64 KiB"));
    else
        sendJson(res, envelope(kNoSuchEndpoint, "no such endpoint"));
    return httplib::Server::HandlerResponse::Handled;
}

Json orderInfo(const OrderRecord &order, const std::string &qrcode)
{
    Json data;
    data["order_no"] = order.orderNo;
    data["is_pay"] = order.status == 2;
    data["qrcode"] = qrcode;
    return data;
}

} // namespace

ShopServer::ShopServer(ShopDatabase &db, const ShopOptions &options)
    : db_(db)
    , options_(options)
{
}

ShopServer::~ShopServer()
{
    stop();
}

bool ShopServer::start(std::string &error)
{
    routeApi();
    routeBeacon();

    apiPort_ = options_.apiPort == 0 ? api_.bind_to_any_port(options_.host)
                                     : (api_.bind_to_port(options_.host, options_.apiPort) ? options_.apiPort : -1);
    if (apiPort_ <= 0) {
        error = "cannot listen on " + options_.host + " port " + std::to_string(options_.apiPort);
        return false;
    }
    // The HTTP library listens with a backlog of 5. Buyers open a connection per
    // request, so under load the queue overflows and connections stall for a
    // second-long SYN retry; listening again widens the queue in place.
    if (apiSocket_ >= 0)
        ::listen(apiSocket_, SOMAXCONN);
    beaconPort_ = options_.beaconPort == 0
        ? beacon_.bind_to_any_port(options_.host)
        : (beacon_.bind_to_port(options_.host, options_.beaconPort) ? options_.beaconPort : -1);
    if (beaconPort_ <= 0) {
        error = "cannot listen on " + options_.host + " port " + std::to_string(options_.beaconPort);
        return false;
    }
    publicUrl_ = options_.publicUrl.empty()
        ? "http://" + urlHost(options_.host) + ":" + std::to_string(apiPort_)
        : options_.publicUrl;

    // A listener that dies on its own must not leave main waiting for a signal.
    const auto serve = [this](httplib::Server &server) {
        server.listen_after_bind();
        if (!stopping_)
            kill(getpid(), SIGTERM);
    };
    apiThread_ = std::thread(serve, std::ref(api_));
    beaconThread_ = std::thread(serve, std::ref(beacon_));

    const std::string base = "http://" + urlHost(options_.host) + ":";
    std::printf("api listening on %s%d/api/soft\n", base.c_str(), apiPort_);
    std::printf("beacon listening on %s%d/hc\n", base.c_str(), beaconPort_);
    std::printf("public url %s\n", publicUrl_.c_str());
    std::fflush(stdout);
    return true;
}

void ShopServer::stop()
{
    stopping_ = true;
    api_.stop();
    beacon_.stop();
    if (apiThread_.joinable())
        apiThread_.join();
    if (beaconThread_.joinable())
        beaconThread_.join();
}

void ShopServer::postJson(httplib::Server &server, const std::string &path,
                          Json (ShopServer::*handler)(const Json &, const httplib::Request &))
{
    // Refusals travel as HTTP 200 with an error envelope: the client reads
    // the body (and logs "msg") only for a successful HTTP status.
    server.Post(path, [this, handler](const httplib::Request &req, httplib::Response &res) {
        Json reply;
        try {
            const Json body = Json::parse(req.body, nullptr, false);
            if (body.is_discarded() || !body.is_object())
                throw Refusal{kBadJson, "request body must be one JSON object"};
            reply = (this->*handler)(body, req);
        } catch (const Refusal &refusal) {
            reply = envelope(refusal.code, refusal.msg);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s: %s\n", req.path.c_str(), e.what());
            reply = envelope(kStorageError, "internal error");
            res.status = 500;
        }
        sendJson(res, reply);
    });
}

void ShopServer::routeApi()
{
    api_.set_socket_options([this](socket_t sock) {
        exclusivePortOptions(sock);
        apiSocket_ = sock;
    });
    api_.new_task_queue = [] { return new httplib::ThreadPool(16); };
    api_.set_payload_max_length(kMaxBodyBytes);
    // Replies go out as header and body in two writes; without this the body
    // waits for the client's delayed acknowledgement, some 40 ms a request.
    api_.set_tcp_nodelay(true);

    postJson(api_, "/api/soft/app/info/", &ShopServer::appInfo);
    postJson(api_, "/api/soft/version/info/", &ShopServer::versionInfo);
    postJson(api_, "/api/soft/order/wxchat_url/", &ShopServer::wxchatUrl);
    postJson(api_, "/api/soft/order/ali_url/", &ShopServer::aliUrl);
    postJson(api_, "/api/soft/order/pay_status/", &ShopServer::payStatus);
    postJson(api_, "/api/soft/order/mobile/", &ShopServer::ordersOfMobile);

    api_.Get(R"(/static/([A-Za-z0-9_.-]+))",
             [this](const httplib::Request &req, httplib::Response &res) { servePicture(req, res); });
    api_.Get(R"(/download/([A-Za-z0-9_.-]+))",
             [this](const httplib::Request &req, httplib::Response &res) { serveDownload(req, res); });
    api_.Get(R"(/pay/([^/]+))",
             [this](const httplib::Request &req, httplib::Response &res) { servePayPage(req, res); });

    api_.set_error_handler(httplib::Server::HandlerWithResponse(envelopeErrors));
}

void ShopServer::routeBeacon()
{
    beacon_.set_socket_options(exclusivePortOptions);
    beacon_.set_payload_max_length(kMaxBodyBytes);
    beacon_.set_tcp_nodelay(true);
    postJson(beacon_, "/hc", &ShopServer::beaconEvent);
    beacon_.set_error_handler(httplib::Server::HandlerWithResponse(envelopeErrors));
}

std::string ShopServer::absoluteUrl(const std::string &link) const
{
    if (!link.empty() && link.front() == '/')
        return publicUrl_ + link;
    return link;
}

std::string ShopServer::payUrl(const std::string &orderNo, const char *method) const
{
    // Order numbers are digits only, so they need no escaping in a URL.
    return publicUrl_ + "/pay/" + orderNo + "?method=" + method;
}

ShopServer::Json ShopServer::appInfo(const Json &body, const httplib::Request &)
{
    const std::string appName = stringField(body, "app_name");
    Json list = Json::array();
    for (const AppRecord &app : db_.appsByName(appName)) {
        Json entry;
        entry["id"] = app.id;
        entry["app_name"] = app.appName;
        entry["logo"] = absoluteUrl(app.logo);
        entry["detail_logo"] = absoluteUrl(app.detailLogo);
        entry["background_image"] = absoluteUrl(app.backgroundImage);
        entry["left_down_image"] = absoluteUrl(app.leftDownImage);
        entry["interview"] = app.interview;
        list.push_back(std::move(entry));
    }
    return envelope(kOk, "ok", Json{{"list", std::move(list)}});
}

ShopServer::Json ShopServer::versionInfo(const Json &body, const httplib::Request &)
{
    const std::int64_t appId = integerField(body, "app_id");
    Json list = Json::array();
    for (const VersionRecord &v : db_.versionsOfApp(appId)) {
        Json entry;
        entry["id"] = v.id;
        entry["price"] = Money::formatCents(v.priceCents);
        entry["version"] = v.version;
        entry["install_desc"] = v.installDesc;
        entry["download_link"] = absoluteUrl(v.downloadLink);
        entry["is_coupon"] = v.isCoupon;
        entry["discount_coupon"] = Money::formatCents(v.couponCents);
        list.push_back(std::move(entry));
    }
    return envelope(kOk, "ok", Json{{"list", std::move(list)}});
}

ShopServer::Json ShopServer::wxchatUrl(const Json &body, const httplib::Request &)
{
    // With "order_no" the request asks for the code of an existing order.
    if (body.contains("order_no")) {
        const auto order = db_.order(stringField(body, "order_no"));
        if (!order)
            throw Refusal{kUnknownOrder, "unknown order_no"};
        return envelope(kOk, "ok", orderInfo(*order, QrCodeImage::pngDataUrl(payUrl(order->orderNo, "wxpay"))));
    }

    const std::string mobile = stringField(body, "mobile");
    const std::int64_t versionId = integerField(body, "version_id");
    const double price = numberField(body, "price");
    if (!isMobileNumber(mobile))
        throw Refusal{kBadMobile, "mobile must be 4 to 11 digits"};
    const auto version = db_.version(versionId);
    if (!version)
        throw Refusal{kUnknownVersion, "unknown version_id"};

    std::int64_t priceCents = -1;
    if (Money::matchesCents(price, version->priceCents))
        priceCents = version->priceCents;
    else if (version->isCoupon && Money::matchesCents(price, version->priceCents - version->couponCents))
        priceCents = version->priceCents - version->couponCents;
    if (priceCents < 0)
        throw Refusal{kWrongPrice, "price must be " + Money::formatCents(version->priceCents)
                                       + (version->isCoupon ? " or, with the coupon, "
                                                              + Money::formatCents(version->priceCents - version->couponCents)
                                                            : std::string())};

    const auto order = db_.createOrder(mobile, versionId, priceCents);
    if (!order)
        throw Refusal{kStorageError, "could not store the order"};
    std::printf("order %s created: mobile %s, %s, %s\n", order->orderNo.c_str(), mobile.c_str(),
                order->versionName.c_str(), Money::formatCents(priceCents).c_str());
    std::printf("  pay it: GET %s  or  veskaro-demo-shop pay %s\n", payUrl(order->orderNo, "alipay").c_str(),
                order->orderNo.c_str());
    std::fflush(stdout);
    return envelope(kOk, "ok", orderInfo(*order, QrCodeImage::pngDataUrl(payUrl(order->orderNo, "wxpay"))));
}

ShopServer::Json ShopServer::aliUrl(const Json &body, const httplib::Request &)
{
    const auto order = db_.order(stringField(body, "order_no"));
    if (!order)
        throw Refusal{kUnknownOrder, "unknown order_no"};
    return envelope(kOk, "ok", Json{{"qrcode", QrCodeImage::pngDataUrl(payUrl(order->orderNo, "alipay"))}});
}

ShopServer::Json ShopServer::payStatus(const Json &body, const httplib::Request &)
{
    const auto order = db_.order(stringField(body, "order_no"));
    if (!order)
        throw Refusal{kUnknownOrder, "unknown order_no"};
    Json data;
    data["status"] = order->status;
    data["update_time"] = order->updatedAt;
    return envelope(kOk, "ok", std::move(data));
}

ShopServer::Json ShopServer::ordersOfMobile(const Json &body, const httplib::Request &)
{
    const std::string mobile = stringField(body, "mobile");
    Json list = Json::array();
    for (const OrderRecord &order : db_.ordersByMobile(mobile)) {
        Json entry;
        entry["status"] = order.status;
        entry["order_no"] = order.orderNo;
        entry["mobile"] = order.mobile;
        entry["version"] = order.versionName;
        entry["updated_at"] = order.updatedAt;
        entry["order_price"] = Money::formatCents(order.priceCents);
        entry["download_link"] = absoluteUrl(order.downloadLink);
        list.push_back(std::move(entry));
    }
    return envelope(kOk, "ok", Json{{"list", std::move(list)}});
}

ShopServer::Json ShopServer::beaconEvent(const Json &body, const httplib::Request &req)
{
    const std::string eid = stringField(body, "eid");
    if (eid.empty() || eid.size() > 64)
        throw Refusal{kWrongType, "\"eid\" must be 1 to 64 characters"};
    if (!db_.addBeaconEvent(eid, req.remote_addr))
        throw Refusal{kStorageError, "could not store the event"};
    return envelope(kOk, "ok");
}

void ShopServer::servePicture(const httplib::Request &req, httplib::Response &res)
{
    const std::string name = req.matches[1];
    const StaticAssets::Asset *asset = StaticAssets::find(name);
    if (!asset) {
        res.status = 404;
        res.set_content("no such picture\n", "text/plain; charset=utf-8");
        return;
    }
    res.set_header("Cache-Control", "max-age=3600");
    res.set_content(reinterpret_cast<const char *>(asset->data), asset->size, StaticAssets::contentType(name).c_str());
}

void ShopServer::serveDownload(const httplib::Request &req, httplib::Response &res)
{
    const std::string name = req.matches[1];
    const auto version = db_.versionByDownloadLink("/download/" + name);
    if (!version) {
        res.status = 404;
        res.set_content("no such download\n", "text/plain; charset=utf-8");
        return;
    }
    // The name matched a stored link and the route only admits [A-Za-z0-9_.-].
    res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
    res.set_content("Veskaro安装助手 " + version->version + "\n"
                    "这是演示商店提供的占位文件，不是真正的安装程序。\n"
                    "This is a placeholder from the demo shop, not a real installer.\n",
                    "text/plain; charset=utf-8");
}

void ShopServer::servePayPage(const httplib::Request &req, httplib::Response &res)
{
    const std::string orderNo = req.matches[1];
    std::string method = req.get_param_value("method");
    if (method != "alipay" && method != "wxpay")
        method = "link";

    const char *html = "text/html; charset=utf-8";
    switch (db_.markPaid(orderNo, method)) {
    case ShopDatabase::PayResult::Paid:
    case ShopDatabase::PayResult::AlreadyPaid: {
        const auto order = db_.order(orderNo);
        if (!order)
            break;
        std::printf("order %s paid (%s)\n", orderNo.c_str(), method.c_str());
        std::fflush(stdout);
        res.set_content(htmlPage("支付成功",
                                 "<h1>支付成功</h1><p>订单号 " + htmlEscape(order->orderNo) + "</p>"
                                 "<p>" + htmlEscape(order->versionName) + " ¥" + Money::formatCents(order->priceCents)
                                 + "</p><p>支付时间 " + htmlEscape(order->updatedAt) + "</p>"
                                 "<p>请回到 Veskaro安装助手 查看下载地址。</p>"),
                        html);
        return;
    }
    case ShopDatabase::PayResult::Unknown:
        res.status = 404;
        res.set_content(htmlPage("订单不存在", "<h1>订单不存在</h1><p>没有订单号为 " + htmlEscape(orderNo) + " 的订单。</p>"),
                        html);
        return;
    case ShopDatabase::PayResult::Failed:
        break;
    }
    res.status = 500;
    res.set_content(htmlPage("支付失败", "<h1>支付失败</h1><p>请稍后再试。</p>"), html);
}
