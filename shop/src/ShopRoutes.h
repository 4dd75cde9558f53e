#pragma once

#include "ShopRules.h"

#include <string>

// The route table: which of the shop's answers a request path asks for, and
// which methods each answer takes. Knows nothing of sockets; the transport
// looks a request up here and hands it to the rules or the pictures.
class ShopRoutes
{
public:
    enum class Route { Api, Static, Download, Pay, Update, None };

    struct Target
    {
        Route route = Route::None;
        ShopRules::Call call = ShopRules::Call::AppInfo;
        std::string name; // file name or order number from the path
    };

    // What a route answers to besides its own methods: the Allow header and
    // the refusal's message.
    struct Methods
    {
        const char* allow;
        const char* refusal;
    };

    // A path on the API listener: the six endpoints, pictures, downloads, pay
    // links and the update files.
    static Target api(const std::string& url);
    // A path on the beacon listener.
    static Target beacon(const std::string& url);

    static bool allows(Route route, const std::string& method);
    static Methods methods(Route route);
};
