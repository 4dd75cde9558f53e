/*
 * Runs the shop's SQL over one SQLite connection. open or openExisting has to succeed first, as
 * they set db, and the calls that query or change rows then take the mutex for their whole length.
 * The private helpers execScript, newOrderNumber and orderLocked take no lock: they count on the
 * caller holding it, since std::mutex cannot be locked twice by one thread. Rows become records in
 * readOrder and readVersion, whose column numbers depend on the select lists beside them. An order
 * starts with status 0 and goes to 2 through markPaid or payOrdersCreatedBefore; no statement here
 * takes it back.
 */
#include "ShopDatabase.h"

#include "Clock.h"
#include "SqlStatement.h"

#include <sqlite3.h>

#include <cstdio>
#include <ctime>

namespace {

// Each statement says IF NOT EXISTS, so open can run the script on a filled file; a table that
// already exists keeps its old columns, whatever is changed here. A new or renamed column also has
// to go into the probes of openExisting. Creation time is held twice: created_ms for comparing,
// created_at as text.
const char* const Schema = R"sql(
CREATE TABLE IF NOT EXISTS apps(
  id INTEGER PRIMARY KEY,
  app_name TEXT NOT NULL UNIQUE,
  logo TEXT NOT NULL,
  detail_logo TEXT NOT NULL,
  background_image TEXT NOT NULL,
  left_down_image TEXT NOT NULL,
  interview TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS versions(
  id INTEGER PRIMARY KEY,
  app_id INTEGER NOT NULL REFERENCES apps(id),
  sort_order INTEGER NOT NULL,
  version TEXT NOT NULL,
  price_cents INTEGER NOT NULL CHECK(price_cents >= 0),
  install_desc TEXT NOT NULL,
  download_link TEXT NOT NULL,
  is_coupon INTEGER NOT NULL,
  coupon_cents INTEGER NOT NULL CHECK(coupon_cents >= 0));
CREATE TABLE IF NOT EXISTS orders(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  order_no TEXT NOT NULL UNIQUE,
  mobile TEXT NOT NULL,
  version_id INTEGER NOT NULL REFERENCES versions(id),
  price_cents INTEGER NOT NULL,
  status INTEGER NOT NULL DEFAULT 0,
  pay_method TEXT NOT NULL DEFAULT '',
  created_ms INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS orders_by_mobile ON orders(mobile);
CREATE INDEX IF NOT EXISTS orders_unpaid ON orders(status, created_ms);
CREATE TABLE IF NOT EXISTS beacon_events(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  eid TEXT NOT NULL,
  peer TEXT NOT NULL,
  received_at TEXT NOT NULL);
)sql";

// readOrder picks columns by position, so a change in this list has to be made there too. The
// trailing space lets callers append their WHERE directly.
const char* const OrderColumns =
    "SELECT o.id, o.order_no, o.mobile, o.version_id, v.version, v.download_link, o.price_cents,"
    " o.status, o.pay_method, o.created_at, o.updated_at"
    " FROM orders o JOIN versions v ON v.id = o.version_id ";

// Reads the row the statement stands on, so step() must have returned true just before.
OrderRecord readOrder(const SqlStatement& row)
{
    OrderRecord o;
    o.id = row.integer(0);
    o.orderNo = row.text(1);
    o.mobile = row.text(2);
    o.versionId = row.integer(3);
    o.versionName = row.text(4);
    o.downloadLink = row.text(5);
    o.priceCents = row.integer(6);
    o.status = static_cast<int>(row.integer(7));
    o.payMethod = row.text(8);
    o.createdAt = row.text(9);
    o.updatedAt = row.text(10);
    return o;
}

// Same contract as OrderColumns: the positions belong to readVersion, and the space at the end is
// needed for the appended WHERE.
const char* const VersionColumns =
    "SELECT id, app_id, version, price_cents, install_desc, download_link, is_coupon, coupon_cents"
    " FROM versions ";

VersionRecord readVersion(const SqlStatement& row)
{
    VersionRecord v;
    v.id = row.integer(0);
    v.appId = row.integer(1);
    v.version = row.text(2);
    v.priceCents = row.integer(3);
    v.installDesc = row.text(4);
    v.downloadLink = row.text(5);
    v.isCoupon = row.integer(6) != 0;
    v.couponCents = row.integer(7);
    return v;
}

} // namespace

// Only a reference to the clock is kept, so the clock must outlive the database object.
ShopDatabase::ShopDatabase(const Clock& clock)
    : clock(clock)
{
}

ShopDatabase::ShopDatabase()
    : ShopDatabase(Clock::system())
{
}

ShopDatabase::~ShopDatabase()
{
    // db is null when no open succeeded; SQLite accepts that as a no-op.
    sqlite3_close_v2(db);
}

bool ShopDatabase::open(const std::string& path, bool create, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex);
    // FULLMUTEX makes SQLite serialize single API calls, but not sequences such as an UPDATE
    // followed by sqlite3_changes; those need the class's own mutex.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
    if (create)
        flags |= SQLITE_OPEN_CREATE;
    // Even a failed open normally yields a handle, which carries the message and must be closed.
    // It is null only when SQLite could not allocate it, hence the two error texts.
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close_v2(db);
        db = nullptr;
        return false;
    }
    sqlite3_busy_timeout(db, 5000);
    return execScript("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;", &error) && execScript(Schema, &error);
}

bool ShopDatabase::openExisting(const std::string& path, std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Without the CREATE flag a missing file is an error rather than a new, empty database.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close_v2(db);
        db = nullptr;
        return false;
    }
    sqlite3_busy_timeout(db, 5000);
    // Every table and column the shop reads or writes must be there; reading
    // them (no rows) is how SQLite says so without touching the file.
    static const char* const probes[] = {
        "SELECT id, app_name, logo, detail_logo, background_image, left_down_image, interview FROM apps LIMIT 0",
        "SELECT id, app_id, sort_order, version, price_cents, install_desc, download_link, is_coupon, coupon_cents"
        " FROM versions LIMIT 0",
        "SELECT id, order_no, mobile, version_id, price_cents, status, pay_method, created_ms, created_at, updated_at"
        " FROM orders LIMIT 0",
        "SELECT id, eid, peer, received_at FROM beacon_events LIMIT 0",
    };
    for (const char* probe : probes) {
        SqlStatement q(db, probe);
        // Preparing a probe already fails on an unknown table or column. The comma expression then
        // steps once and looks at the result: with LIMIT 0 a good read ends in SQLITE_DONE
        // straight away.
        if (!q.ok() || (q.step(), q.lastResult() != SQLITE_DONE)) {
            error = "not a veskaro-demo-shop database (" + std::string(sqlite3_errmsg(db)) + ")";
            // The message was copied into error before this, as it belongs to the handle. q is
            // still in scope here, and the _v2 close tolerates statements that are not yet
            // finalized.
            sqlite3_close_v2(db);
            db = nullptr;
            return false;
        }
    }
    // The journal mode is left out because setting it could write to the file; the foreign key
    // switch touches only this connection.
    return execScript("PRAGMA foreign_keys=ON;", &error);
}

// Runs a script of one or more statements and stops at the first that fails. Those before it stay
// in effect unless the caller has opened a transaction.
bool ShopDatabase::execScript(const char* sql, std::string* error)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    if (error)
        *error = message ? message : "sqlite error";
    std::fprintf(stderr, "sqlite: %s\n", message ? message : "error");
    // SQLite allocated the message, so it has to be freed with SQLite's own function, which also
    // takes null.
    sqlite3_free(message);
    return false;
}

bool ShopDatabase::seedIfEmpty()
{
    std::lock_guard<std::mutex> lock(mutex);
    {
        // COUNT(*) yields a row even for an empty table, so a failed step means a storage error.
        // Only apps is counted; versions and orders play no part in the decision. The inner scope
        // ends the query before the transaction starts.
        SqlStatement count(db, "SELECT COUNT(*) FROM apps");
        if (!count.step())
            return false;
        if (count.integer(0) > 0)
            return true;
    }
    // IMMEDIATE takes the write lock now, so any wait for another process happens here and not
    // halfway through. The app and its versions are then committed together or not at all.
    if (!execScript("BEGIN IMMEDIATE"))
        return false;

    bool ok =
        SqlStatement(db,
                     "INSERT INTO apps(id, app_name, logo, detail_logo, background_image, left_down_image, interview)"
                     " VALUES(?, ?, ?, ?, ?, ?, ?)")
            .bind(1, std::int64_t{1})
            .bind(2, std::string("Veskaro安装助手"))
            .bind(3, std::string("/static/logo.png"))
            .bind(4, std::string("/static/detail_logo.png"))
            .bind(5, std::string("/static/background.jpg"))
            .bind(6, std::string("/static/left_down.png"))
            .bind(7,
                  std::string("<b>Veskaro安装助手</b>是一款为个人和团队打造的软件安装工具："
                              "自动检测系统环境，下载所需组件并完成配置，全程无需手动干预。<br/>"
                              "购买后凭<span style=\"color:#378CFF\">手机号</span>即可激活，"
                              "下载地址可随时在“订单查询”中找回。"))
            .exec();

    struct Seed
    {
        std::int64_t id;
        const char* name;
        std::int64_t priceCents;
        const char* desc;
        const char* file;
    };
    const Seed seeds[] = {
        {1, "标准版", 19900, "适合个人用户，一台电脑永久激活", "veskaro-standard-setup.txt"},
        {2, "专业版", 29900, "适合开发者，最多三台电脑永久激活", "veskaro-pro-setup.txt"},
        {3, "旗舰版", 39900, "适合团队，最多十台电脑永久激活，优先技术支持", "veskaro-ultimate-setup.txt"},
    };
    for (const Seed& s : seeds) {
        // After one failure the && skips the remaining inserts and the rollback below follows. The
        // id doubles as sort_order, and the link is built from the file name:
        // "veskaro-pro-setup.txt" is stored as "/download/veskaro-pro-setup.txt", the text
        // versionByDownloadLink has to be given.
        ok = ok
            && SqlStatement(db,
                            "INSERT INTO versions(id, app_id, sort_order, version, price_cents, install_desc,"
                            " download_link, is_coupon, coupon_cents) VALUES(?, 1, ?, ?, ?, ?, ?, 1, 2000)")
                   .bind(1, s.id)
                   .bind(2, s.id)
                   .bind(3, std::string(s.name))
                   .bind(4, s.priceCents)
                   .bind(5, std::string(s.desc))
                   .bind(6, std::string("/download/") + s.file)
                   .exec();
    }
    if (!ok) {
        execScript("ROLLBACK");
        return false;
    }
    return execScript("COMMIT");
}

std::vector<AppRecord> ShopDatabase::appsByName(const std::string& appName)
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<AppRecord> apps;
    SqlStatement q(db,
                   "SELECT id, app_name, logo, detail_logo, background_image, left_down_image, interview"
                   " FROM apps WHERE app_name = ? ORDER BY id");
    q.bind(1, appName);
    while (q.step()) {
        AppRecord a;
        a.id = q.integer(0);
        a.appName = q.text(1);
        a.logo = q.text(2);
        a.detailLogo = q.text(3);
        a.backgroundImage = q.text(4);
        a.leftDownImage = q.text(5);
        a.interview = q.text(6);
        apps.push_back(std::move(a));
    }
    return apps;
}

std::vector<VersionRecord> ShopDatabase::versionsOfApp(std::int64_t appId)
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<VersionRecord> versions;
    // Versions with equal sort_order fall back to id, which keeps the list stable between calls.
    SqlStatement q(db, (std::string(VersionColumns) + "WHERE app_id = ? ORDER BY sort_order, id").c_str());
    q.bind(1, appId);
    while (q.step())
        versions.push_back(readVersion(q));
    return versions;
}

std::optional<VersionRecord> ShopDatabase::version(std::int64_t versionId)
{
    std::lock_guard<std::mutex> lock(mutex);
    SqlStatement q(db, (std::string(VersionColumns) + "WHERE id = ?").c_str());
    q.bind(1, versionId);
    if (!q.step())
        return std::nullopt;
    return readVersion(q);
}

std::optional<VersionRecord> ShopDatabase::versionByDownloadLink(const std::string& link)
{
    std::lock_guard<std::mutex> lock(mutex);
    // The match is exact. The schema does not make download_link unique, so if two versions share
    // a link, either may be returned.
    SqlStatement q(db, (std::string(VersionColumns) + "WHERE download_link = ? LIMIT 1").c_str());
    q.bind(1, link);
    if (!q.step())
        return std::nullopt;
    return readVersion(q);
}

std::string ShopDatabase::newOrderNumber(std::int64_t epochSeconds)
{
    // Time of creation plus six random digits; the UNIQUE column is what
    // actually guarantees no repeat (createOrder draws again on a clash).
    std::string stamp = isoTime(epochSeconds);
    // Keeping only the digits turns "2024-05-01T10:20:30" into "20240501102030". With a draw of 42
    // the tail is "000042" and the number "20240501102030000042", 20 characters long.
    std::string digits;
    for (char c : stamp) {
        if (c >= '0' && c <= '9')
            digits += c;
    }
    std::uniform_int_distribution<int> pick(0, 999999);
    char tail[8];
    std::snprintf(tail, sizeof tail, "%06d", pick(generator));
    return digits + tail;
}

std::optional<OrderRecord> ShopDatabase::createOrder(const std::string& mobile, std::int64_t versionId,
                                                     std::int64_t priceCents)
{
    std::lock_guard<std::mutex> lock(mutex);
    // The clock is read once, so created_ms, both text stamps and the number's prefix agree, even
    // after several attempts. The price is the caller's and is stored with the order, so later
    // catalogue changes do not alter it.
    const std::int64_t nowMs = clock.nowMillis();
    const std::int64_t now = nowMs / 1000;
    const std::string stamp = isoTime(now);
    for (int attempt = 0; attempt < 50; ++attempt) {
        const std::string orderNo = newOrderNumber(now);
        SqlStatement insert(db,
                            "INSERT INTO orders(order_no, mobile, version_id, price_cents, status, created_ms,"
                            " created_at, updated_at) VALUES(?, ?, ?, ?, 0, ?, ?, ?)");
        insert.bind(1, orderNo)
            .bind(2, mobile)
            .bind(3, versionId)
            .bind(4, priceCents)
            .bind(5, nowMs)
            .bind(6, stamp)
            .bind(7, stamp);
        // orderLocked and not order, which would lock the mutex a second time. Reading the row
        // back supplies the id, the defaults and the joined version fields.
        if (insert.exec())
            return orderLocked(orderNo);
        // Only a constraint failure is worth a new number; other errors end the call. An unknown
        // version id violates the foreign key, so it counts as a constraint too and gives nullopt
        // only after the last attempt.
        if (insert.lastResult() != SQLITE_CONSTRAINT)
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<OrderRecord> ShopDatabase::order(const std::string& orderNo)
{
    std::lock_guard<std::mutex> lock(mutex);
    return orderLocked(orderNo);
}

std::optional<OrderRecord> ShopDatabase::orderLocked(const std::string& orderNo)
{
    SqlStatement q(db, (std::string(OrderColumns) + "WHERE o.order_no = ?").c_str());
    q.bind(1, orderNo);
    if (!q.step())
        return std::nullopt;
    return readOrder(q);
}

std::vector<OrderRecord> ShopDatabase::ordersByMobile(const std::string& mobile)
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<OrderRecord> orders;
    SqlStatement q(db, (std::string(OrderColumns) + "WHERE o.mobile = ? ORDER BY o.id DESC").c_str());
    q.bind(1, mobile);
    while (q.step())
        orders.push_back(readOrder(q));
    return orders;
}

ShopDatabase::PayResult ShopDatabase::markPaid(const std::string& orderNo, const std::string& method)
{
    std::lock_guard<std::mutex> lock(mutex);
    // The status condition makes a repeated payment harmless to the record: a second call matches
    // no row, so the first method and time stay.
    SqlStatement update(
        db, "UPDATE orders SET status = 2, pay_method = ?, updated_at = ? WHERE order_no = ? AND status <> 2");
    update.bind(1, method).bind(2, isoTime(clock.nowEpoch())).bind(3, orderNo);
    if (!update.exec())
        return PayResult::Failed;
    // sqlite3_changes speaks of the connection's latest change, so the lock must be held from the
    // UPDATE to here. order_no is unique, which leaves 0 or 1. On 0 the lookup tells an order
    // already paid from a number that does not exist.
    if (sqlite3_changes(db) == 1)
        return PayResult::Paid;
    return orderLocked(orderNo) ? PayResult::AlreadyPaid : PayResult::Unknown;
}

int ShopDatabase::payOrdersCreatedBefore(std::int64_t epochMillis)
{
    std::lock_guard<std::mutex> lock(mutex);
    SqlStatement update(db,
                        "UPDATE orders SET status = 2, pay_method = 'auto', updated_at = ?"
                        " WHERE status <> 2 AND created_ms <= ?");
    // The limit is inclusive: for an order with created_ms 10000, a limit of 9999 leaves it unpaid
    // and 10000 pays it.
    update.bind(1, isoTime(clock.nowEpoch())).bind(2, epochMillis);
    if (!update.exec())
        return -1;
    return sqlite3_changes(db);
}

bool ShopDatabase::addBeaconEvent(const std::string& eid, const std::string& peer)
{
    std::lock_guard<std::mutex> lock(mutex);
    return SqlStatement(db, "INSERT INTO beacon_events(eid, peer, received_at) VALUES(?, ?, ?)")
        .bind(1, eid)
        .bind(2, peer)
        .bind(3, isoTime(clock.nowEpoch()))
        .exec();
}

std::string ShopDatabase::isoTime(std::int64_t epochSeconds)
{
    const std::time_t t = static_cast<std::time_t>(epochSeconds);
    std::tm local{};
    // localtime_r fills the caller's struct, where localtime would share a static one between
    // threads. The text carries no zone offset, so an hour repeated by a clock change gives the
    // same stamps twice; comparisons by age use created_ms.
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}
