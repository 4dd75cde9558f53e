#include "ShopOptions.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool parseInt(const char* text, long min, long max, int& out)
{
    if (!text || !*text)
        return false;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < min || value > max)
        return false;
    out = static_cast<int>(value);
    return true;
}

} // namespace

std::string ShopOptions::usage()
{
    return "Usage:\n"
           "  veskaro-demo-shop [options]            run the stand-in shop\n"
           "  veskaro-demo-shop pay ORDER_NO [--data-dir DIR]\n"
           "                                         mark an order paid\n"
           "Options:\n"
           "  --host ADDR          address both listeners bind to (default 127.0.0.1)\n"
           "  --api-port PORT      port of the shop API /api/soft (default 8000, 0 = any free)\n"
           "  --beacon-port PORT   port of the tracking beacon /hc (default 9901, 0 = any free)\n"
           "  --data-dir DIR       where shop.sqlite3 lives (default "
        + defaultDataDir()
        + ")\n"
          "  --auto-pay SECONDS   orders pay themselves this long after creation (default 0 = off)\n"
          "  --public-url URL     base of picture, download and pay URLs handed out\n"
          "                       (default http://HOST:API-PORT, https:// with TLS)\n"
          "  --tls-cert FILE      serve both listeners over HTTPS with this PEM certificate\n"
          "                       (chain, server certificate first)\n"
          "  --tls-key FILE       the PEM private key of that certificate\n"
          "  --help               this text\n";
}

std::string ShopOptions::defaultDataDir()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/')
        return std::string(xdg) + "/veskaro-demo-shop";
    const char* home = std::getenv("HOME");
    if (home && *home)
        return std::string(home) + "/.local/share/veskaro-demo-shop";
    return "./veskaro-demo-shop-data";
}

bool ShopOptions::parse(int argc, char** argv, std::string& error)
{
    std::vector<char*> args(argv, argv + argc);
    if (args.size() > 1 && std::strcmp(args[1], "pay") == 0) {
        mode = Mode::Pay;
        args.erase(args.begin() + 1);
    }
    args.push_back(nullptr);

    enum { Host = 1000, ApiPort, BeaconPort, DataDir, AutoPay, PublicUrl, TlsCert, TlsKey, Help };
    static const option longOptions[] = {
        {"host", required_argument, nullptr, Host},
        {"api-port", required_argument, nullptr, ApiPort},
        {"beacon-port", required_argument, nullptr, BeaconPort},
        {"data-dir", required_argument, nullptr, DataDir},
        {"auto-pay", required_argument, nullptr, AutoPay},
        {"public-url", required_argument, nullptr, PublicUrl},
        {"tls-cert", required_argument, nullptr, TlsCert},
        {"tls-key", required_argument, nullptr, TlsKey},
        {"help", no_argument, nullptr, Help},
        {nullptr, 0, nullptr, 0},
    };

    const int count = static_cast<int>(args.size()) - 1;
    optind = 1;
    opterr = 0;
    int c;
    while ((c = getopt_long(count, args.data(), "", longOptions, nullptr)) != -1) {
        const bool serveOnly = c != DataDir && c != Help;
        if (mode == Mode::Pay && serveOnly && c != '?' && c != ':') {
            error = std::string("option not used by pay: ") + args[optind - 1];
            return false;
        }
        switch (c) {
        case Host:
            host = optarg;
            if (host.empty()) {
                error = "--host needs an address";
                return false;
            }
            break;
        case ApiPort:
            if (!parseInt(optarg, 0, 65535, apiPort)) {
                error = "--api-port must be a number from 0 to 65535";
                return false;
            }
            break;
        case BeaconPort:
            if (!parseInt(optarg, 0, 65535, beaconPort)) {
                error = "--beacon-port must be a number from 0 to 65535";
                return false;
            }
            break;
        case DataDir:
            dataDir = optarg;
            if (dataDir.empty()) {
                error = "--data-dir needs a folder";
                return false;
            }
            break;
        case AutoPay:
            if (!parseInt(optarg, 0, 86400, autoPaySeconds)) {
                error = "--auto-pay must be a number of seconds from 0 to 86400";
                return false;
            }
            break;
        case PublicUrl:
            publicUrl = optarg;
            while (!publicUrl.empty() && publicUrl.back() == '/')
                publicUrl.pop_back();
            if (publicUrl.rfind("http://", 0) != 0 && publicUrl.rfind("https://", 0) != 0) {
                error = "--public-url must start with http:// or https://";
                return false;
            }
            break;
        case TlsCert:
        case TlsKey:
            (c == TlsCert ? tlsCertFile : tlsKeyFile) = optarg;
            if (!*optarg) {
                error = std::string(c == TlsCert ? "--tls-cert" : "--tls-key") + " needs a file";
                return false;
            }
            break;
        case Help:
            mode = Mode::Help;
            return true;
        default:
            error = std::string("unknown or incomplete option: ") + args[optind - 1];
            return false;
        }
    }

    const int rest = count - optind;
    if (mode == Mode::Pay) {
        if (rest != 1) {
            error = "pay needs exactly one order number";
            return false;
        }
        payOrderNo = args[optind];
    } else if (rest != 0) {
        error = std::string("unexpected argument: ") + args[optind];
        return false;
    }
    if (tlsCertFile.empty() != tlsKeyFile.empty()) {
        error = "--tls-cert and --tls-key go together";
        return false;
    }
    if (dataDir.empty())
        dataDir = defaultDataDir();
    return true;
}
