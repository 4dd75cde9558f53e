#pragma once

#include <QString>

// The settings of the client. Each is read from the environment when first
// needed, with a default the packager sets at build time; no file is read.
//   VESKARO_API_BASE_URL      shop API base, e.g. http://127.0.0.1:8000/api/soft
//   VESKARO_BEACON_URL        tracking beacon, e.g. http://127.0.0.1:9901/hc
//   VESKARO_SUPPORT_CHAT_URL  live-chat page opened in the browser
//   VESKARO_UPDATE_URL        the signed update manifest; empty switches the
//                             update check off, as does VESKARO_UPDATE_CHECK=0
class ShopSettings
{
public:
    static QString apiBaseUrl();
    static QString beaconUrl();
    static QString supportChatUrl();
    // Empty when the update check is off (or the build names no manifest).
    static QString updateUrl();

    // Reads the environment again; for tests that start servers on free ports.
    static void reload();

    // The form the network layer prints a URL in (scheme and host in lower case,
    // no trailing slash), or an empty string for anything but an absolute
    // http(s) URL.
    static QString normalizedHttpUrl(const QString& text);

private:
    struct Values
    {
        QString apiBaseUrl;
        QString beaconUrl;
        QString supportChatUrl;
        QString updateUrl;
    };
    static Values& values();
    static Values load();
};
