#pragma once

#include <string>

// Command line of the shop: serve (the default) or "pay ORDER_NO".
class ShopOptions
{
public:
    enum class Mode { Serve, Pay, Help };

    // Fills the options from argv; false with a message on a bad command line.
    bool parse(int argc, char** argv, std::string& error);
    static std::string usage();
    // $XDG_DATA_HOME/veskaro-demo-shop, else ~/.local/share/veskaro-demo-shop.
    static std::string defaultDataDir();

    std::string databasePath() const { return dataDir + "/shop.sqlite3"; }

    Mode mode = Mode::Serve;
    std::string host = "127.0.0.1";
    int apiPort = 8000;
    int beaconPort = 9901;
    std::string dataDir;
    int autoPaySeconds = 0; // 0: orders wait for a real payment
    std::string publicUrl;  // empty: derived from host and the bound API port
    std::string payOrderNo;
    std::string tlsCertFile; // both set: the listeners speak HTTPS
    std::string tlsKeyFile;
    std::string readyFile;      // set: written once the shop serves, for whoever started it
    std::string updateManifest; // set: served as /update/manifest.json, with the files beside it
};
