#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

class ShopDatabase;

// What the shop does with a request once the transport has read it: the
// fields each endpoint takes, prices and coupons, orders, the pay page and the
// download files. Knows nothing of sockets or HTTP; the listener hands in the
// body it read (at most MaxBodyBytes) and sends back what comes out.
class ShopRules
{
public:
    using Json = nlohmann::ordered_json;

    // Request bodies above this are refused by the transport before they
    // reach the rules.
    static constexpr std::size_t MaxBodyBytes = 64 * 1024;

    // Envelope codes. 20000 is success; the rest name the refusal.
    static constexpr int Ok = 20000;
    static constexpr int BadJson = 40000; // body is not one JSON object
    static constexpr int MissingKey = 40001;
    static constexpr int WrongType = 40002;
    static constexpr int BadMobile = 40003;
    static constexpr int UnknownVersion = 40004;
    static constexpr int WrongPrice = 40005;
    static constexpr int MalformedRequest = 40010; // HTTP the shop cannot read
    static constexpr int NoSuchEndpoint = 40400;
    static constexpr int UnknownOrder = 40401;
    static constexpr int WrongMethod = 40500;
    static constexpr int BodyTooLarge = 41300;
    static constexpr int UrlTooLong = 41400;
    static constexpr int HeadersTooLarge = 43100;
    static constexpr int StorageError = 50000;

    enum class Call { AppInfo, VersionInfo, WxchatUrl, AliUrl, PayStatus, OrdersOfMobile, BeaconEvent };

    struct Answer
    {
        Json envelope;
        bool internalError = false; // storage failed: not the caller's fault
    };

    struct Page
    {
        enum class Kind { Shown, NotFound, Failed };
        Kind kind = Kind::Failed;
        std::string html;
    };

    struct Download
    {
        std::string fileName;
        std::string text;
    };

    ShopRules(ShopDatabase& db, std::string publicUrl);

    // One API call: body is the raw request body, peer the caller's address.
    Answer call(Call call, std::string_view body, const std::string& peer);
    // The page a pay link shows; marks the order paid by this method
    // ("alipay", "wxpay", anything else counts as "link").
    Page payPage(const std::string& orderNo, const std::string& method);
    // The placeholder file behind a stored "/download/NAME" link.
    std::optional<Download> download(const std::string& name);

    static Json envelope(int code, const std::string& msg, Json data = Json::object());
    // The envelope as the bytes of a reply body.
    static std::string envelopeText(int code, const std::string& msg);
    static std::string toText(const Json& reply);

    const std::string& publicUrl() const { return publicBaseUrl; }

private:
    Json appInfo(const Json& body);
    Json versionInfo(const Json& body);
    Json wxchatUrl(const Json& body);
    Json aliUrl(const Json& body);
    Json payStatus(const Json& body);
    Json ordersOfMobile(const Json& body);
    Json beaconEvent(const Json& body, const std::string& peer);

    // A stored link as handed out: shop paths get the public base in front.
    std::string absoluteUrl(const std::string& link) const;
    std::string payUrl(const std::string& orderNo, const char* method) const;

    ShopDatabase& db;
    std::string publicBaseUrl;
};
