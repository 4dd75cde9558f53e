/*
 * Turns a request body into a JSON reply, and an order number or file name into a pay page or a
 * placeholder text. call() parses the body and picks a handler; the handler reads its fields
 * through the typed helpers, asks the database and wraps the result in an envelope. Helpers and
 * handlers give up by throwing Refusal, which call() turns into an error envelope. An order is
 * created in wxchatUrl(), its code links to a pay link, payPage() marks it paid, and payStatus()
 * lets the client see the change. Prices are compared and stored in whole cents.
 */
#include "ShopRules.h"

#include "HtmlText.h"
#include "Money.h"
#include "QrCodeImage.h"
#include "ShopDatabase.h"

#include <cstdint>
#include <cstdio>

namespace {

using Json = ShopRules::Json;

// A request the shop will not serve; becomes an error envelope.
struct Refusal
{
    // One of the ShopRules envelope codes. It ends up in the reply's "code" and does not choose
    // the HTTP status.
    int code;
    std::string msg;
};

// Returns a reference into body, so body must outlive it. A key whose value is null counts as
// present and is then refused by the callers' type checks.
const Json& field(const Json& body, const char* key)
{
    const auto it = body.find(key);
    if (it == body.end())
        throw Refusal{ShopRules::MissingKey, std::string("missing key \"") + key + "\""};
    return *it;
}

std::string stringField(const Json& body, const char* key)
{
    const Json& value = field(body, key);
    if (!value.is_string())
        throw Refusal{ShopRules::WrongType, std::string("\"") + key + "\" must be a JSON string"};
    return value.get<std::string>();
}

// Takes JSON integers without conversion: 3 passes, while 3.0 and "3" are refused with WrongType.
std::int64_t integerField(const Json& body, const char* key)
{
    const Json& value = field(body, key);
    if (!value.is_number_integer())
        throw Refusal{ShopRules::WrongType, std::string("\"") + key + "\" must be a JSON integer"};
    // The parser keeps non-negative integers as unsigned 64-bit. Without this check
    // 9223372036854775808, one above INT64_MAX, would turn negative in the conversion below.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        throw Refusal{ShopRules::WrongType, std::string("\"") + key + "\" is out of range"};
    return value.get<std::int64_t>();
}

// Integers count as numbers too, so a client may send 99 or 99.0.
double numberField(const Json& body, const char* key)
{
    const Json& value = field(body, key);
    if (!value.is_number())
        throw Refusal{ShopRules::WrongType, std::string("\"") + key + "\" must be a JSON number"};
    return value.get<double>();
}

bool isMobileNumber(const std::string& mobile)
{
    // Both ends are included. size() counts bytes, which equals the digit count once the loop has
    // passed.
    if (mobile.size() < 4 || mobile.size() > 11)
        return false;
    for (char c : mobile) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// The "data" part shared by both paths of wxchatUrl(), for a new order and an existing one. Status
// 2 is the one value reported as paid.
Json orderInfo(const OrderRecord& order, const std::string& qrcode)
{
    Json data;
    data["order_no"] = order.orderNo;
    data["is_pay"] = order.status == 2;
    data["qrcode"] = qrcode;
    return data;
}

} // namespace

// The database is kept by reference and must outlive this object.
ShopRules::ShopRules(ShopDatabase& db, std::string publicUrl)
    : db(db)
    , publicBaseUrl(std::move(publicUrl))
{
}

// Keys come out in the order they are set here, because Json is an ordered type. Refusals leave
// data at its default, so they still carry "data": {} rather than null.
Json ShopRules::envelope(int code, const std::string& msg, Json data)
{
    Json reply;
    reply["code"] = code;
    reply["msg"] = msg;
    reply["data"] = std::move(data);
    return reply;
}

std::string ShopRules::toText(const Json& reply)
{
    // Stored texts are valid UTF-8, but replace rather than throw if one is not.
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// For replies the transport makes itself without going through call(), such as a wrong method or
// an overlong URL.
std::string ShopRules::envelopeText(int code, const std::string& msg)
{
    return toText(envelope(code, msg));
}

ShopRules::Answer ShopRules::call(Call call, std::string_view bodyText, const std::string& peer)
{
    // Refusals travel as a successful HTTP status with an error envelope: the
    // client reads the body (and logs "msg") only for a successful status.
    Answer answer;
    try {
        // The last argument turns parse exceptions off. Malformed text, an empty body included,
        // gives a discarded value that the next check refuses as BadJson.
        const Json body = Json::parse(bodyText.begin(), bodyText.end(), nullptr, false);
        if (body.is_discarded() || !body.is_object())
            throw Refusal{BadJson, "request body must be one JSON object"};
        switch (call) {
        case Call::AppInfo:
            answer.envelope = appInfo(body);
            break;
        case Call::VersionInfo:
            answer.envelope = versionInfo(body);
            break;
        case Call::WxchatUrl:
            answer.envelope = wxchatUrl(body);
            break;
        case Call::AliUrl:
            answer.envelope = aliUrl(body);
            break;
        case Call::PayStatus:
            answer.envelope = payStatus(body);
            break;
        case Call::OrdersOfMobile:
            answer.envelope = ordersOfMobile(body);
            break;
        case Call::BeaconEvent:
            answer.envelope = beaconEvent(body, peer);
            break;
        }
    } catch (const Refusal& refusal) {
        // internalError stays false here, so the listener sends status 200 along with the error
        // code.
        answer.envelope = envelope(refusal.code, refusal.msg);
    } catch (const std::exception& e) {
        // The details go to stderr while the caller just reads "internal error". The flag makes
        // the listener answer with status 500.
        std::fprintf(stderr, "request failed: %s\n", e.what());
        answer.envelope = envelope(StorageError, "internal error");
        answer.internalError = true;
    }
    return answer;
}

std::string ShopRules::absoluteUrl(const std::string& link) const
{
    if (!link.empty() && link.front() == '/')
        return publicBaseUrl + link;
    return link;
}

// The method travels in the query and comes back to payPage(), which recognises "alipay" and
// "wxpay"; another spelling would be recorded as "link".
std::string ShopRules::payUrl(const std::string& orderNo, const char* method) const
{
    // Order numbers are digits only, so they need no escaping in a URL.
    return publicBaseUrl + "/pay/" + orderNo + "?method=" + method;
}

Json ShopRules::appInfo(const Json& body)
{
    const std::string appName = stringField(body, "app_name");
    // Starts as an array so that no match is sent as []; a default Json would be sent as null.
    Json list = Json::array();
    for (const AppRecord& app : db.appsByName(appName)) {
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
    return envelope(Ok, "ok", Json{{"list", std::move(list)}});
}

Json ShopRules::versionInfo(const Json& body)
{
    const std::int64_t appId = integerField(body, "app_id");
    Json list = Json::array();
    for (const VersionRecord& v : db.versionsOfApp(appId)) {
        Json entry;
        entry["id"] = v.id;
        entry["price"] = Money::formatCents(v.priceCents);
        entry["version"] = v.version;
        entry["install_desc"] = v.installDesc;
        entry["download_link"] = absoluteUrl(v.downloadLink);
        entry["is_coupon"] = v.isCoupon;
        // The amount taken off, not the reduced price: wxchatUrl() subtracts it from the price.
        entry["discount_coupon"] = Money::formatCents(v.couponCents);
        list.push_back(std::move(entry));
    }
    return envelope(Ok, "ok", Json{{"list", std::move(list)}});
}

Json ShopRules::wxchatUrl(const Json& body)
{
    // With "order_no" the request asks for the code of an existing order.
    if (body.contains("order_no")) {
        // The presence of the key decides, so an "order_no" of the wrong type is refused and never
        // falls through to creating an order.
        const auto order = db.order(stringField(body, "order_no"));
        if (!order)
            throw Refusal{UnknownOrder, "unknown order_no"};
        return envelope(Ok, "ok", orderInfo(*order, QrCodeImage::pngDataUrl(payUrl(order->orderNo, "wxpay"))));
    }

    const std::string mobile = stringField(body, "mobile");
    const std::int64_t versionId = integerField(body, "version_id");
    const double price = numberField(body, "price");
    if (!isMobileNumber(mobile))
        throw Refusal{BadMobile, "mobile must be 4 to 11 digits"};
    const auto version = db.version(versionId);
    if (!version)
        throw Refusal{UnknownVersion, "unknown version_id"};

    // -1 means no match, which leaves 0 usable as a price. With a price of 9900 cents and a coupon
    // of 2000, a request matching 9900 stores 9900, and one matching 7900 stores 7900 if the
    // version has a coupon. What is stored comes from the version record, not from the client's
    // floating-point number.
    std::int64_t priceCents = -1;
    if (Money::matchesCents(price, version->priceCents))
        priceCents = version->priceCents;
    else if (version->isCoupon && Money::matchesCents(price, version->priceCents - version->couponCents))
        priceCents = version->priceCents - version->couponCents;
    // Also refuses a coupon larger than the price, whose difference would be negative.
    if (priceCents < 0)
        throw Refusal{WrongPrice,
                      "price must be " + Money::formatCents(version->priceCents)
                          + (version->isCoupon ? " or, with the coupon, "
                                     + Money::formatCents(version->priceCents - version->couponCents)
                                               : std::string())};

    const auto order = db.createOrder(mobile, versionId, priceCents);
    if (!order)
        throw Refusal{StorageError, "could not store the order"};
    std::printf("order %s created: mobile %s, %s, %s\n", order->orderNo.c_str(), mobile.c_str(),
                order->versionName.c_str(), Money::formatCents(priceCents).c_str());
    std::printf("  pay it: GET %s  or  veskaro-demo-shop pay %s\n", payUrl(order->orderNo, "alipay").c_str(),
                order->orderNo.c_str());
    // Output to a pipe or file is buffered in blocks; flushing makes the pay hint appear while the
    // order is still waiting.
    std::fflush(stdout);
    return envelope(Ok, "ok", orderInfo(*order, QrCodeImage::pngDataUrl(payUrl(order->orderNo, "wxpay"))));
}

// Works on an existing order, so the client needs an order number from wxchatUrl() first.
Json ShopRules::aliUrl(const Json& body)
{
    const auto order = db.order(stringField(body, "order_no"));
    if (!order)
        throw Refusal{UnknownOrder, "unknown order_no"};
    return envelope(Ok, "ok", Json{{"qrcode", QrCodeImage::pngDataUrl(payUrl(order->orderNo, "alipay"))}});
}

Json ShopRules::payStatus(const Json& body)
{
    const auto order = db.order(stringField(body, "order_no"));
    if (!order)
        throw Refusal{UnknownOrder, "unknown order_no"};
    Json data;
    // Sent as the raw number, where orderInfo() reduces it to paid or not.
    data["status"] = order->status;
    data["update_time"] = order->updatedAt;
    return envelope(Ok, "ok", std::move(data));
}

Json ShopRules::ordersOfMobile(const Json& body)
{
    const std::string mobile = stringField(body, "mobile");
    Json list = Json::array();
    for (const OrderRecord& order : db.ordersByMobile(mobile)) {
        Json entry;
        entry["status"] = order.status;
        entry["order_no"] = order.orderNo;
        entry["mobile"] = order.mobile;
        entry["version"] = order.versionName;
        // The same value that payStatus() sends as "update_time"; the key differs between the two
        // replies.
        entry["updated_at"] = order.updatedAt;
        entry["order_price"] = Money::formatCents(order.priceCents);
        entry["download_link"] = absoluteUrl(order.downloadLink);
        list.push_back(std::move(entry));
    }
    return envelope(Ok, "ok", Json{{"list", std::move(list)}});
}

Json ShopRules::beaconEvent(const Json& body, const std::string& peer)
{
    const std::string eid = stringField(body, "eid");
    // Length is in bytes: 21 three-byte characters (63) pass, 22 (66) do not.
    if (eid.empty() || eid.size() > 64)
        throw Refusal{WrongType, "\"eid\" must be 1 to 64 characters"};
    if (!db.addBeaconEvent(eid, peer))
        throw Refusal{StorageError, "could not store the event"};
    return envelope(Ok, "ok");
}

ShopRules::Page ShopRules::payPage(const std::string& orderNo, const std::string& requestedMethod)
{
    // Reduces the query text to three fixed words before it reaches the database and the log.
    const std::string method = requestedMethod == "alipay" || requestedMethod == "wxpay" ? requestedMethod : "link";
    Page page;
    switch (db.markPaid(orderNo, method)) {
    case ShopDatabase::PayResult::Paid:
    // Opening a paid link again shows the same success page instead of an error.
    case ShopDatabase::PayResult::AlreadyPaid: {
        // Read after markPaid(), so the page shows the order as it stands after payment. If the
        // order cannot be read back, the break leads to the failure page below.
        const auto order = db.order(orderNo);
        if (!order)
            break;
        std::printf("order %s paid (%s)\n", order->orderNo.c_str(), method.c_str());
        std::fflush(stdout);
        page.kind = Page::Kind::Shown;
        page.html =
            HtmlText::page("支付成功",
                           "<h1>支付成功</h1><p>订单号 " + HtmlText::escape(order->orderNo)
                               + "</p>"
                                 "<p>"
                               + HtmlText::escape(order->versionName) + " ¥" + Money::formatCents(order->priceCents)
                               + "</p><p>支付时间 " + HtmlText::escape(order->updatedAt)
                               + "</p>"
                                 "<p>请回到 Veskaro安装助手 查看下载地址。</p>");
        return page;
    }
    case ShopDatabase::PayResult::Unknown:
        page.kind = Page::Kind::NotFound;
        // This number comes straight from the request path and matched no order, so it is escaped
        // before going into the HTML.
        page.html = HtmlText::page("订单不存在",
                                   "<h1>订单不存在</h1><p>没有订单号为 " + HtmlText::escape(orderNo) + " 的订单。</p>");
        return page;
    case ShopDatabase::PayResult::Failed:
        break;
    }
    // Reached by break when marking failed or the order could not be read back; the listener sends
    // it with status 500.
    page.kind = Page::Kind::Failed;
    page.html = HtmlText::page("支付失败", "<h1>支付失败</h1><p>请稍后再试。</p>");
    return page;
}

std::optional<ShopRules::Download> ShopRules::download(const std::string& name)
{
    // Rebuilds the stored form of the link, so "a.exe" is looked up as "/download/a.exe". No file
    // is opened: the name is a database key and the text is made below.
    const auto version = db.versionByDownloadLink("/download/" + name);
    if (!version)
        return std::nullopt;
    return Download{name,
                    "Veskaro安装助手 " + version->version
                        + "\n"
                          "这是演示商店提供的占位文件，不是真正的安装程序。\n"
                          "This is a placeholder from the demo shop, not a real installer.\n"};
}
