/*
 * Maps a URL path to a route and, for API calls, to the ShopRules call, with one function per
 * listener. A path that matches nothing returns the Target as it was constructed. allows and
 * methods then answer for the route alone which HTTP methods fit and what to tell a client that
 * used another. No state is kept between calls.
 */
#include "ShopRoutes.h"

#include <cstring>
#include <optional>

namespace {

// A slash, percent sign, space or non-ASCII byte refuses the name, so what passes is a single path
// segment.
bool isFileName(const std::string& name)
{
    if (name.empty())
        return false;
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'
            || c == '.' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

ShopRoutes::Target ShopRoutes::api(const std::string& url)
{
    static const struct
    {
        const char* path;
        ShopRules::Call call;
    } calls[] = {
        {"/api/soft/app/info/", ShopRules::Call::AppInfo},
        {"/api/soft/version/info/", ShopRules::Call::VersionInfo},
        {"/api/soft/order/wxchat_url/", ShopRules::Call::WxchatUrl},
        {"/api/soft/order/ali_url/", ShopRules::Call::AliUrl},
        {"/api/soft/order/pay_status/", ShopRules::Call::PayStatus},
        {"/api/soft/order/mobile/", ShopRules::Call::OrdersOfMobile},
    };
    Target target;
    for (const auto& c : calls) {
        // The comparison is exact, so the trailing slash is required: "/api/soft/app/info" is not
        // matched.
        if (url == c.path) {
            target.route = Route::Api;
            target.call = c.call;
            return target;
        }
    }
    // Gives what follows the prefix: "/static/logo.png" yields "logo.png". compare copes with a
    // URL shorter than the prefix, and substr runs only after a match.
    const auto tail = [&](const char* prefix) -> std::optional<std::string> {
        const std::size_t n = std::strlen(prefix);
        if (url.compare(0, n, prefix) != 0)
            return std::nullopt;
        return url.substr(n);
    };
    if (auto name = tail("/static/"); name && isFileName(*name)) {
        target.route = Route::Static;
        target.name = *name;
    } else if (auto name = tail("/download/"); name && isFileName(*name)) {
        target.route = Route::Download;
        target.name = *name;
    } else if (auto name = tail("/update/"); name && isFileName(*name) && name->front() != '.') {
        // isFileName has refused an empty name by now, so calling front() in the condition is
        // valid.
        target.route = Route::Update;
        target.name = *name;
    } else if (auto orderNo = tail("/pay/"); orderNo && !orderNo->empty() && orderNo->find('/') == std::string::npos) {
        // The number's format is not checked here, only that it is one non-empty segment.
        target.route = Route::Pay;
        target.name = *orderNo;
    }
    return target;
}

ShopRoutes::Target ShopRoutes::beacon(const std::string& url)
{
    Target target;
    if (url == "/hc") {
        // Sharing Route::Api makes the beacon POST-only as well.
        target.route = Route::Api;
        target.call = ShopRules::Call::BeaconEvent;
    }
    return target;
}

bool ShopRoutes::allows(Route route, const std::string& method)
{
    switch (route) {
    case Route::Api:
        return method == "POST";
    case Route::Static:
    case Route::Download:
    case Route::Update:
        return method == "GET" || method == "HEAD";
    case Route::Pay:
        // Opening the link pays; nothing else may (HEAD included, which
        // link checkers and previews send on their own).
        return method == "GET";
    case Route::None:
        break;
    }
    return false;
}

ShopRoutes::Methods ShopRoutes::methods(Route route)
{
    // The method lists repeat what allows accepts, so the two switches have to be changed
    // together.
    switch (route) {
    case Route::Api:
        return {"POST", "this endpoint takes POST"};
    case Route::Static:
        return {"GET, HEAD", "pictures are fetched with GET"};
    case Route::Download:
        return {"GET, HEAD", "downloads are fetched with GET"};
    case Route::Pay:
        return {"GET", "a pay link is opened with GET"};
    case Route::Update:
        return {"GET, HEAD", "update files are fetched with GET"};
    case Route::None:
        break;
    }
    return {"", "no such endpoint"};
}
