#pragma once

class QUrl;

// The one rule for which URLs the client talks to or opens: absolute http or
// https with a host. Everything else (file:, local paths, script or custom
// schemes, "http:" without a host) is refused by its callers.
namespace HttpUrl {

bool isHttp(const QUrl& url);

} // namespace HttpUrl
