/*
 * Sends one request per call over a new client and copies the answer into a Reply, so no
 * connection carries over between calls.
 */
#include "ShopHttp.h"

#include <httplib.h>

namespace {

httplib::Client client(int port)
{
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(5);
    c.set_read_timeout(10);
    c.set_write_timeout(10);
    return c;
}

ShopHttp::Reply toReply(const httplib::Result& result)
{
    ShopHttp::Reply reply;
    // No HTTP answer arrived, so status keeps its -1.
    if (!result)
        return reply;
    reply.status = result->status;
    reply.body = result->body;
    reply.contentType = result->get_header_value("Content-Type");
    // The false turns off exceptions: a body that is not JSON gives a discarded value instead.
    reply.json = nlohmann::json::parse(reply.body, nullptr, false);
    return reply;
}

} // namespace

ShopHttp::Reply ShopHttp::post(int port, const std::string& path, const std::string& body)
{
    auto c = client(port);
    return toReply(c.Post(path.c_str(), body, "application/json"));
}

ShopHttp::Reply ShopHttp::postJson(int port, const std::string& path, const nlohmann::json& body)
{
    // Indented by four spaces, so the body spans several lines.
    return post(port, path, body.dump(4));
}

ShopHttp::Reply ShopHttp::get(int port, const std::string& pathAndQuery)
{
    auto c = client(port);
    return toReply(c.Get(pathAndQuery.c_str()));
}
