#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

struct sqlite3;
class Clock;

struct AppRecord
{
    std::int64_t id = 0;
    std::string appName;
    std::string logo;
    std::string detailLogo;
    std::string backgroundImage;
    std::string leftDownImage;
    std::string interview;
};

struct VersionRecord
{
    std::int64_t id = 0;
    std::int64_t appId = 0;
    std::string version;
    std::int64_t priceCents = 0;
    std::string installDesc;
    std::string downloadLink; // absolute URL, or a path on this shop ("/download/...")
    bool isCoupon = false;
    std::int64_t couponCents = 0;
};

struct OrderRecord
{
    std::int64_t id = 0;
    std::string orderNo;
    std::string mobile;
    std::int64_t versionId = 0;
    std::string versionName;
    std::string downloadLink;
    std::int64_t priceCents = 0;
    int status = 0; // 0 unpaid, 2 paid
    std::string payMethod;
    std::string createdAt;
    std::string updatedAt;
};

// The shop's storage: catalogue, orders and beacon events in one SQLite file.
// One connection shared by all request threads; every call holds the mutex,
// so a call sees and leaves a consistent state. WAL and a busy timeout let the
// "pay" subcommand write to the same file from another process.
class ShopDatabase
{
public:
    enum class PayResult { Paid, AlreadyPaid, Unknown, Failed };

    // Stamps orders, payments and events with the clock's time.
    explicit ShopDatabase(const Clock& clock);
    ShopDatabase();
    ~ShopDatabase();
    ShopDatabase(const ShopDatabase&) = delete;
    ShopDatabase& operator=(const ShopDatabase&) = delete;

    // Opens (and with create, makes) the file and its tables. On failure the
    // reason is in error.
    bool open(const std::string& path, bool create, std::string& error);
    // Opens a file the shop made earlier, changing nothing in it: no table is
    // created and no setting is written. Fails, with the reason in error, on a
    // missing file or one that is not a shop's database.
    bool openExisting(const std::string& path, std::string& error);
    // Puts the demo catalogue in an empty database; leaves a filled one alone.
    bool seedIfEmpty();

    std::vector<AppRecord> appsByName(const std::string& appName);
    std::vector<VersionRecord> versionsOfApp(std::int64_t appId);
    std::optional<VersionRecord> version(std::int64_t versionId);
    std::optional<VersionRecord> versionByDownloadLink(const std::string& link);

    std::optional<OrderRecord> createOrder(const std::string& mobile, std::int64_t versionId, std::int64_t priceCents);
    std::optional<OrderRecord> order(const std::string& orderNo);
    std::vector<OrderRecord> ordersByMobile(const std::string& mobile);
    PayResult markPaid(const std::string& orderNo, const std::string& method);
    // Marks paid every unpaid order created at or before the given Unix time
    // in milliseconds; returns how many, or -1 on a storage error.
    int payOrdersCreatedBefore(std::int64_t epochMillis);

    bool addBeaconEvent(const std::string& eid, const std::string& peer);

    // Local time as "2024-05-01T10:20:30".
    static std::string isoTime(std::int64_t epochSeconds);

private:
    bool execScript(const char* sql, std::string* error = nullptr);
    std::string newOrderNumber(std::int64_t epochSeconds);
    std::optional<OrderRecord> orderLocked(const std::string& orderNo);

    const Clock& clock;
    std::mutex mutex;
    sqlite3* db = nullptr;
    std::mt19937_64 generator{std::random_device{}()};
};
