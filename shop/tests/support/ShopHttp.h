#pragma once

#include <nlohmann/json.hpp>

#include <string>

// Plain HTTP requests to the shop on 127.0.0.1, with short time-outs.
class ShopHttp
{
public:
    struct Reply
    {
        int status = -1; // -1: no HTTP answer at all
        std::string body;
        std::string contentType;
        nlohmann::json json; // discarded when the body is not JSON
    };

    static Reply post(int port, const std::string& path, const std::string& body);
    static Reply postJson(int port, const std::string& path, const nlohmann::json& body);
    static Reply get(int port, const std::string& pathAndQuery);
};
