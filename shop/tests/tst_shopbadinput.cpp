// Hostile and malformed requests on every route of the shop leave the whole
// database as it was: SQL text in every string field, wrong JSON types for
// every key, bodies that are no JSON object, oversized bodies and odd pay
// links. Compared through a digest of every table, not just the order count.
#include "support/ShopDigest.h"
#include "support/ShopHttp.h"
#include "support/ShopLauncher.h"
#include "support/ShopStore.h"

#include <QTemporaryDir>
#include <QtTest>

using nlohmann::json;

// QTest::addColumn and QFETCH move values through Qt's meta-type system, so std::string is
// declared to it. Paths and bodies then reach the request as plain bytes, without a detour through
// QString.
Q_DECLARE_METATYPE(std::string)

namespace {

const std::string AppInfo = "/api/soft/app/info/";
const std::string VersionInfo = "/api/soft/version/info/";
const std::string WxChat = "/api/soft/order/wxchat_url/";
const std::string AliUrl = "/api/soft/order/ali_url/";
const std::string PayStatus = "/api/soft/order/pay_status/";
const std::string Mobile = "/api/soft/order/mobile/";
const std::string Beacon = "/hc";

// The shop refuses request bodies above 64 KiB.
constexpr std::size_t ShopServerLimit = 64 * 1024;

// The texts try to break out of a single-quoted, a double-quoted and a parenthesised SQL literal.
// They must stay short: the beacon test expects each one to be accepted as an "eid".
const char* const SqlTexts[] = {"1'; DROP TABLE orders;--", "' OR '1'='1", "\"; DELETE FROM versions; --",
                                "x'); UPDATE orders SET status = 2; --"};

} // namespace

// All slots share one running shop and one database, and QtTest runs them in declaration order
// between initTestCase and cleanupTestCase. The beacon test adds rows for good, so the others
// compare against a digest taken just before their own request, not against one from startup.
class tst_ShopBadInput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void refusedLeavesDatabaseUnchanged_data();
    void refusedLeavesDatabaseUnchanged();
    void sqlTextInLookupsFindsNothing_data();
    void sqlTextInLookupsFindsNothing();
    void sqlTextAsBeaconEventIsStoredVerbatim();
    void payLinksWithOddOrderNumbers_data();
    void payLinksWithOddOrderNumbers();

private:
    // Digest and store read this file directly instead of asking the shop, so the name has to
    // match the database the shop keeps in the directory passed to start().
    QString databasePath() const { return dir.path() + QStringLiteral("/shop.sqlite3"); }

    // Declared before the launcher because members are destroyed in reverse order: the shop goes
    // first, while its directory still exists.
    QTemporaryDir dir;
    ShopLauncher shop;
    std::string paidOrder;
    std::string unpaidOrder;
};

void tst_ShopBadInput::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY2(shop.start(dir.path()), qPrintable(shop.output()));
    // Two real orders, one paid, so that a statement that changes or deletes
    // orders has something to change.
    for (std::string* order : {&paidOrder, &unpaidOrder}) {
        // Both orders use the same mobile number, and sqlTextInLookupsFindsNothing counts on
        // finding exactly these two under it.
        const auto reply =
            ShopHttp::postJson(shop.apiPort(), WxChat, {{"mobile", "13800138000"}, {"version_id", 1}, {"price", 199}});
        // value() falls back to 0 when "code" is absent, so a reply without a code fails the
        // comparison.
        QCOMPARE(reply.json.value("code", 0), 20000);
        *order = reply.json["data"]["order_no"].get<std::string>();
    }
    QCOMPARE(ShopHttp::get(shop.apiPort(), "/pay/" + paidOrder + "?method=alipay").status, 200);
    // An empty digest would equal another empty digest and let every later comparison pass without
    // proving anything.
    QVERIFY(!ShopDigest::of(databasePath()).isEmpty());
}

void tst_ShopBadInput::cleanupTestCase()
{
    QCOMPARE(shop.stop(), 0);
}

// QtTest calls this after initTestCase, so paidOrder is already filled when the rows are built.
void tst_ShopBadInput::refusedLeavesDatabaseUnchanged_data()
{
    QTest::addColumn<int>("listener"); // 0 API, 1 beacon
    QTest::addColumn<std::string>("path");
    QTest::addColumn<std::string>("body");
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<int>("code");

    // Each "valid" body has the right keys and types and is the base that the loops below damage
    // in one way at a time. The WxChat route is listed twice because it takes two shapes: the
    // details of a new order, or the number of an existing one.
    const struct
    {
        int listener;
        std::string path;
        json valid;
    } endpoints[] = {
        {0, AppInfo, {{"app_name", "Veskaro安装助手"}}},
        {0, VersionInfo, {{"app_id", 1}}},
        {0, WxChat, {{"mobile", "13800138000"}, {"version_id", 1}, {"price", 199}}},
        {0, WxChat, {{"order_no", "20240101000000000000"}}},
        {0, AliUrl, {{"order_no", "20240101000000000000"}}},
        {0, PayStatus, {{"order_no", "20240101000000000000"}}},
        {0, Mobile, {{"mobile", "13800138000"}}},
        {1, Beacon, {{"eid", "10"}}},
    };
    // One value of each JSON kind, with integer and fraction kept apart. The string "1" shows that
    // text which looks like a number is not accepted for a numeric key.
    const json wrongTypes[] = {
        json(nullptr), json(true), json(12345), json(1.5), json::array({"x"}), json::object({{"k", "v"}}), json("1")};

    for (const auto& e : endpoints) {
        // The suffix keeps the row names of the two WxChat shapes apart.
        const std::string name = e.path + (e.valid.contains("order_no") ? " (order_no)" : "");
        // Bodies that are no JSON object.
        for (const auto& [label, body] : {std::pair<const char*, std::string>{"not JSON", "1'; DROP TABLE orders;--"},
                                          {"empty", ""},
                                          {"array", "[" + e.valid.dump() + "]"},
                                          {"truncated", e.valid.dump().substr(0, e.valid.dump().size() / 2)}})
            QTest::addRow("%s body %s", name.c_str(), label) << e.listener << e.path << body << 200 << 40000;
        // Each key missing, each key with every wrong JSON type.
        for (auto it = e.valid.begin(); it != e.valid.end(); ++it) {
            // The key is erased from a copy, which leaves the iterator over e.valid intact. For a
            // body with a single key this sends "{}", still an object, hence 40001 and not the
            // 40000 of an unreadable body.
            json missing = e.valid;
            missing.erase(it.key());
            QTest::addRow("%s without %s", name.c_str(), it.key().c_str())
                << e.listener << e.path << missing.dump() << 200 << 40001;
            for (const json& wrong : wrongTypes) {
                // Skips values whose type is right for the key, as they would not give the type
                // error 40002. "price" takes any number, so 12345 and 1.5 are both skipped and
                // five rows remain; "version_id" skips only 12345, so 1.5 is still sent as a wrong
                // type.
                const bool sameKind = (it->is_string() && wrong.is_string())
                    || (it->is_number_integer() && wrong.is_number_integer())
                    || (it.key() == "price" && wrong.is_number());
                if (sameKind)
                    continue;
                // A fresh copy for each row, so exactly one key is wrong. The indented dump also
                // sends line breaks and spaces between the tokens.
                json body = e.valid;
                body[it.key()] = wrong;
                QTest::addRow("%s %s = %s", name.c_str(), it.key().c_str(), wrong.dump().c_str())
                    << e.listener << e.path << body.dump(4) << 200 << 40002;
            }
        }
        // Just over the limit, with a valid request inside.
        json big = e.valid;
        // 65536 + 1024 = 66560 filler characters put the body over the limit whatever else it
        // holds. This refusal shows in the HTTP status as well, whereas the other malformed bodies
        // are answered with 200 and an error code.
        big["padding"] = std::string(ShopServerLimit + 1024, 'x');
        QTest::addRow("%s oversized", name.c_str()) << e.listener << e.path << big.dump() << 413 << 41300;
    }

    // SQL text in every string field the shop reads, where it is refused.
    for (const char* sql : SqlTexts) {
        QTest::addRow("new order mobile = %s", sql)
            << 0 << WxChat << json{{"mobile", sql}, {"version_id", 1}, {"price", 199}}.dump() << 200 << 40003;
        QTest::addRow("existing order_no = %s", sql) << 0 << WxChat << json{{"order_no", sql}}.dump() << 200 << 40401;
        QTest::addRow("ali_url order_no = %s", sql) << 0 << AliUrl << json{{"order_no", sql}}.dump() << 200 << 40401;
        QTest::addRow("pay_status order_no = %s", sql)
            << 0 << PayStatus << json{{"order_no", sql}}.dump() << 200 << 40401;
        // The shortest text has 11 characters, so with 64 spaces every row sends at least 75. The
        // same texts without the padding are accepted in sqlTextAsBeaconEventIsStoredVerbatim, so
        // length alone causes the refusal.
        QTest::addRow("beacon eid too long, %s", sql)
            << 1 << Beacon << json{{"eid", std::string(sql) + std::string(64, ' ')}}.dump() << 200 << 40002;
    }
    // Numbers outside every range.
    QTest::addRow("version_id 2^63") << 0 << WxChat
                                     << std::string(
                                            R"({"mobile":"13800138000","version_id":9223372036854775808,"price":199})")
                                     << 200 << 40002;
    // -2^63 still fits a signed 64-bit integer, so it passes the type check and is refused for its
    // value with 40004. 2^63 in the row above does not fit and counts as a wrong type, 40002.
    QTest::addRow("version_id -2^63")
        << 0 << WxChat << std::string(R"({"mobile":"13800138000","version_id":-9223372036854775808,"price":199})")
        << 200 << 40004;
    // 1e308 is still a finite double, so it is read as a number and refused as a price.
    QTest::addRow("price 1e308") << 0 << WxChat
                                 << std::string(R"({"mobile":"13800138000","version_id":1,"price":1e308})") << 200
                                 << 40005;
    QTest::addRow("price -199") << 0 << WxChat << std::string(R"({"mobile":"13800138000","version_id":1,"price":-199})")
                                << 200 << 40005;
    // 1e400 overflows a double, which makes the JSON parser reject the whole body: the code is
    // 40000, not the price error 40005.
    QTest::addRow("price 1e400") << 0 << WxChat
                                 << std::string(R"({"mobile":"13800138000","version_id":1,"price":1e400})") << 200
                                 << 40000;
    // The number sent is 2^64 - 1, the largest unsigned 64-bit value: it parses as an integer but
    // is beyond the signed range.
    QTest::addRow("app_id 2^64") << 0 << VersionInfo << std::string(R"({"app_id":18446744073709551615})") << 200
                                 << 40002;
    // Names a real order, so that a handler answering here would have something to change.
    QTest::addRow("unknown route") << 0 << std::string("/api/soft/order/refund/")
                                   << json{{"order_no", paidOrder}}.dump() << 404 << 40400;
    QTest::addRow("beacon eid empty") << 1 << Beacon << json{{"eid", ""}}.dump() << 200 << 40002;
}

void tst_ShopBadInput::refusedLeavesDatabaseUnchanged()
{
    QFETCH(int, listener);
    QFETCH(std::string, path);
    QFETCH(std::string, body);
    QFETCH(int, httpStatus);
    QFETCH(int, code);

    const QByteArray before = ShopDigest::of(databasePath());
    QVERIFY(!before.isEmpty());
    const auto reply = ShopHttp::post(listener == 0 ? shop.apiPort() : shop.beaconPort(), path, body);
    QCOMPARE(reply.status, httpStatus);
    // Checked before the fields are read, because value() throws on JSON that is not an object.
    QVERIFY2(reply.json.is_object(), reply.body.c_str());
    QCOMPARE(reply.json.value("code", 0), code);
    QVERIFY(reply.json["msg"].is_string());
    // The digest only tells that something differs; the dump of the orders table gives the failure
    // message something to read.
    QVERIFY2(ShopDigest::of(databasePath()) == before,
             qPrintable(ShopDigest::dump(databasePath(), QStringLiteral("orders"))));
}

// These two lookups take any string, so SQL text is not an error here: the expected answer is
// success with an empty list.
void tst_ShopBadInput::sqlTextInLookupsFindsNothing_data()
{
    QTest::addColumn<std::string>("path");
    QTest::addColumn<std::string>("key");
    QTest::addColumn<std::string>("sql");
    for (const char* sql : SqlTexts) {
        QTest::addRow("app_name %s", sql) << AppInfo << std::string("app_name") << std::string(sql);
        QTest::addRow("mobile lookup %s", sql) << Mobile << std::string("mobile") << std::string(sql);
    }
}

void tst_ShopBadInput::sqlTextInLookupsFindsNothing()
{
    QFETCH(std::string, path);
    QFETCH(std::string, key);
    QFETCH(std::string, sql);
    const QByteArray before = ShopDigest::of(databasePath());
    const auto reply = ShopHttp::postJson(shop.apiPort(), path, {{key, sql}});
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.json.value("code", 0), 20000);
    // If the text "' OR '1'='1" were spliced into the query, it would match every row and fill the
    // list. The array check is needed because empty() is also true for null.
    QVERIFY2(reply.json["data"]["list"].is_array() && reply.json["data"]["list"].empty(), reply.body.c_str());
    QCOMPARE(ShopDigest::of(databasePath()), before);
    // The real orders are still found.
    const auto real = ShopHttp::postJson(shop.apiPort(), Mobile, {{"mobile", "13800138000"}});
    QCOMPARE(real.json["data"]["list"].size(), size_t(2));
}

void tst_ShopBadInput::sqlTextAsBeaconEventIsStoredVerbatim()
{
    // A short "eid" is a valid event whatever it says: it is stored as the
    // text it is, as one new row, and nothing else moves.
    ShopStore store(databasePath().toStdString());
    // Joins number and status of all orders into one string, so an added, removed or altered order
    // changes it. A full digest would not serve here, since the new events change the database.
    const QByteArray ordersBefore =
        QByteArray::fromStdString(store.text("SELECT group_concat(order_no || status, ',') FROM orders"));
    const std::int64_t eventsBefore = store.scalar("SELECT COUNT(*) FROM beacon_events");
    for (const char* sql : SqlTexts) {
        const auto reply = ShopHttp::postJson(shop.beaconPort(), Beacon, {{"eid", sql}});
        QCOMPARE(reply.json.value("code", 0), 20000);
        // The events are sent one at a time, so the row with the highest id is the one just
        // stored.
        QCOMPARE(QString::fromStdString(store.text("SELECT eid FROM beacon_events ORDER BY id DESC LIMIT 1")),
                 QString::fromUtf8(sql));
    }
    QCOMPARE(store.scalar("SELECT COUNT(*) FROM beacon_events"), eventsBefore + std::int64_t(std::size(SqlTexts)));
    QCOMPARE(QByteArray::fromStdString(store.text("SELECT group_concat(order_no || status, ',') FROM orders")),
             ordersBefore);
    // One of the texts tries to delete from this table, which holds three rows in this test's
    // database.
    QCOMPARE(store.scalar("SELECT COUNT(*) FROM versions"), std::int64_t(3));
}

void tst_ShopBadInput::payLinksWithOddOrderNumbers_data()
{
    QTest::addColumn<std::string>("pathAndQuery");
    QTest::addColumn<int>("httpStatus");
    // The escapes keep the URL well formed; decoded, the order number reads 1'; DROP TABLE
    // orders;--
    QTest::addRow("SQL text, escaped") << std::string("/pay/1%27%3B%20DROP%20TABLE%20orders%3B--?method=alipay") << 404;
    QTest::addRow("OR 1=1, escaped") << std::string("/pay/%27%20OR%20%271%27%3D%271?method=wxpay") << 404;
    QTest::addRow("unknown number") << std::string("/pay/20240101000000000000?method=alipay") << 404;
    QTest::addRow("SQL text as method") << std::string(
        "/pay/20240101000000000000?method=%27%3B%20DROP%20TABLE%20orders%3B--")
                                        << 404;
    // 4000 digits exceed every integer type, so the number has to be handled as text and simply
    // not be found.
    QTest::addRow("huge number") << "/pay/" + std::string(4000, '9') << 404;
}

void tst_ShopBadInput::payLinksWithOddOrderNumbers()
{
    QFETCH(std::string, pathAndQuery);
    QFETCH(int, httpStatus);
    const QByteArray before = ShopDigest::of(databasePath());
    QCOMPARE(ShopHttp::get(shop.apiPort(), pathAndQuery).status, httpStatus);
    QCOMPARE(ShopDigest::of(databasePath()), before);
    // The unpaid order stays unpaid.
    const auto status = ShopHttp::postJson(shop.apiPort(), PayStatus, {{"order_no", unpaidOrder}});
    // Status 0 is the unpaid state; asking the shop itself confirms through its API what the
    // digest shows in the file.
    QCOMPARE(status.json["data"]["status"].get<int>(), 0);
}

QTEST_GUILESS_MAIN(tst_ShopBadInput)
#include "tst_shopbadinput.moc"
