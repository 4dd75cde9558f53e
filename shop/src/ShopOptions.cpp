/*
 * Turns the command line into a ShopOptions by way of one table, Flags. parse derives getopt's
 * option list from the table, maps each returned code back to its row and lets that row's function
 * check and store the value. Checks that involve several options, and the default data folder,
 * come after the loop, so the order of options does not matter. When parse fails, values stored up
 * to then stay in the object. getopt keeps its position in globals, so two threads must not parse
 * at once.
 */
#include "ShopOptions.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

// Accepts a decimal number only if it fills the whole text and lies in min..max; out is left alone
// otherwise. "80x" fails because strtol stops at the x.
bool parseInt(const char* text, long min, long max, int& out)
{
    if (!text || !*text)
        return false;
    // strtol sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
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
          "  --ready-file FILE    once both listeners are up, write their URLs there\n"
          "                       (api=URL, beacon=URL and public=URL lines, replaced at once)\n"
          "  --update-manifest FILE\n"
          "                       serve this signed update document as /update/manifest.json\n"
          "                       and the installers beside it as /update/NAME\n"
          "  --help               this text\n";
}

std::string ShopOptions::defaultDataDir()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the XDG rules ask: "/data" gives
    // "/data/veskaro-demo-shop", while "data" falls through to HOME.
    if (xdg && *xdg == '/')
        return std::string(xdg) + "/veskaro-demo-shop";
    const char* home = std::getenv("HOME");
    if (home && *home)
        return std::string(home) + "/.local/share/veskaro-demo-shop";
    // With neither variable usable, the folder depends on the working directory.
    return "./veskaro-demo-shop-data";
}

namespace {

// One command-line option: its name, whether it takes a value, whether
// "pay" accepts it, and what it does to the options (false with a message
// when the value is refused).
struct Flag
{
    const char* name;
    bool takesValue;
    bool payToo;
    bool (*apply)(ShopOptions& options, const char* value, std::string& error);
};

// Returns false so that an apply function can be written as "check || refuse(...)": the message is
// set only when the check fails, and the whole expression is the result.
bool refuse(std::string& error, const char* message)
{
    error = message;
    return false;
}

// The functions capture nothing, which is what lets them convert to the plain pointer in Flag. A
// new row is enough for parse to know an option, but the usage text is kept by hand.
const Flag Flags[] = {
    {"host", true, false,
     [](ShopOptions& o, const char* value, std::string& error) {
         o.host = value;
         return !o.host.empty() || refuse(error, "--host needs an address");
     }},
    {"api-port", true, false,
     [](ShopOptions& o, const char* value, std::string& error) {
         return parseInt(value, 0, 65535, o.apiPort) || refuse(error, "--api-port must be a number from 0 to 65535");
     }},
    {"beacon-port", true, false,
     [](ShopOptions& o, const char* value, std::string& error) {
         return parseInt(value, 0, 65535, o.beaconPort)
             || refuse(error, "--beacon-port must be a number from 0 to 65535");
     }},
    {"data-dir", true, true,
     [](ShopOptions& o, const char* value, std::string& error) {
         o.dataDir = value;
         return !o.dataDir.empty() || refuse(error, "--data-dir needs a folder");
     }},
    {"auto-pay", true, false,
     [](ShopOptions& o, const char* value, std::string& error) {
         return parseInt(value, 0, 86400, o.autoPaySeconds)
             || refuse(error, "--auto-pay must be a number of seconds from 0 to 86400");
     }},
    {"public-url", true, false,
     [](ShopOptions& o, const char* value, std::string& error) {
         o.publicUrl = value;
         while (!o.publicUrl.empty() && o.publicUrl.back() == '/')
             o.publicUrl.pop_back();
         return o.publicUrl.rfind("http://", 0) == 0 || o.publicUrl.rfind("https://", 0) == 0
             || refuse(error, "--public-url must start with http:// or https://");
     }},
    {"tls-cert", true, false,
     [](ShopOptions& o, const char* value, std::string& error) {
         o.tlsCertFile = value;
         return !o.tlsCertFile.empty() || refuse(error, "--tls-cert needs a file");
     }},
    {"tls-key", true, false,
     [](ShopOptions& o, const char* value, std::string& error) {
         o.tlsKeyFile = value;
         return !o.tlsKeyFile.empty() || refuse(error, "--tls-key needs a file");
     }},
    {"ready-file", true, false,
     [](ShopOptions& o, const char* value, std::string& error) {
         o.readyFile = value;
         return !o.readyFile.empty() || refuse(error, "--ready-file needs a file");
     }},
    {"update-manifest", true, false,
     [](ShopOptions& o, const char* value, std::string& error) {
         o.updateManifest = value;
         return !o.updateManifest.empty() || refuse(error, "--update-manifest needs a file");
     }},
    {"help", false, true,
     [](ShopOptions& o, const char*, std::string&) {
         o.mode = ShopOptions::Mode::Help;
         return true;
     }},
};

// Lies above the character codes, so getopt's '?' (63) cannot be taken for a row: 63 - 1000 is
// negative.
constexpr int FirstFlag = 1000; // getopt's code of Flags[0]; the rest follow

} // namespace

bool ShopOptions::parse(int argc, char** argv, std::string& error)
{
    // A copy, because "pay" is removed from it and getopt may reorder it; the caller's argv keeps
    // its order.
    std::vector<char*> args(argv, argv + argc);
    // "pay" counts as the command only in first place. Once it is removed, the same loop serves
    // both modes.
    if (args.size() > 1 && std::strcmp(args[1], "pay") == 0) {
        mode = Mode::Pay;
        args.erase(args.begin() + 1);
    }
    // Mirrors the null that ends argv; count leaves it out again.
    args.push_back(nullptr);

    std::vector<option> longOptions;
    // The size before each push is the row's index, so the first option gets code 1000, the second
    // 1001, and c - FirstFlag finds the row again.
    for (const Flag& flag : Flags)
        longOptions.push_back({flag.name, flag.takesValue ? required_argument : no_argument, nullptr,
                               FirstFlag + int(longOptions.size())});
    longOptions.push_back({nullptr, 0, nullptr, 0});

    const int count = static_cast<int>(args.size()) - 1;
    // Restarts getopt's global position, so a second parse in the same process begins at the first
    // argument. opterr = 0 silences getopt's own messages in favour of error.
    optind = 1;
    opterr = 0;
    int c;
    while ((c = getopt_long(count, args.data(), "", longOptions.data(), nullptr)) != -1) {
        const int index = c - FirstFlag;
        // Both an unknown option and a missing value arrive as '?', hence the shared message.
        if (index < 0 || index >= int(std::size(Flags))) {
            error = std::string("unknown or incomplete option: ") + args[optind - 1];
            return false;
        }
        const Flag& flag = Flags[index];
        if (mode == Mode::Pay && !flag.payToo) {
            error = std::string("option not used by pay: ") + args[optind - 1];
            return false;
        }
        if (!flag.apply(*this, optarg, error))
            return false;
        // Help ends parsing at once, so "pay --help" works without an order number.
        if (mode == Mode::Help)
            return true;
    }

    // GNU getopt moves plain words behind the options. For "pay 123 --data-dir d", count is 4 and
    // optind ends at 3, leaving one word, the order number.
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
    // True when exactly one of the two is set.
    if (tlsCertFile.empty() != tlsKeyFile.empty()) {
        error = "--tls-cert and --tls-key go together";
        return false;
    }
    if (dataDir.empty())
        dataDir = defaultDataDir();
    return true;
}
