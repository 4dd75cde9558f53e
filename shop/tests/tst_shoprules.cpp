// The shop's rules in-process, on a real database and a clock the test moves:
// the fields each endpoint takes, prices and coupons, payment times, auto-pay
// and the pay page. The running process is tested in tst_shopapi and
// tst_shoplifecycle; here every case is one call, and time passes at once.
#include "AutoPayer.h"
#include "Money.h"
#include "ShopDatabase.h"
#include "ShopRules.h"
#include "support/ManualClock.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using Json = ShopRules::Json;

namespace {

// 2026-03-01 12:00:00 UTC, a whole second.
constexpr std::int64_t Start = 1772366400000;

// Qt Test prints QString values when a comparison fails, so std::string results are converted
// before QCOMPARE.
QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

// Each test, and each data row, runs between its own init() and cleanup(), so it starts with a
// freshly seeded database in a new folder and the clock at Start. The tests call the rules
// directly, move the clock by hand and then read the outcome from the reply or the database.
class tst_ShopRules : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void refusals_data();
    void refusals();
    void prices_data();
    void prices();
    void orderStampedByTheClock();
    void paymentKeepsItsFirstTime();
    void autoPayWaitsForItsDelay();
    void lookupListsEveryOrderNewestFirst();
    void payPageEscapesTheOrderNumber();
    void downloadOnlyForStoredLinks();

private:
    // Serialises the body so that the rules parse text, as they would for a request, and keeps
    // only the envelope. refusals() calls the rules itself because it also needs internalError and
    // bodies that are not valid JSON.
    Json call(ShopRules::Call call, const Json& body) { return rules->call(call, body.dump(), "127.0.0.1").envelope; }
    // The default price is the list price of version 1, the version newOrder() orders.
    std::string newOrder(const char* mobile, double price = 199);

    // Declared in order of dependence: the database file lies in the folder, the database reads
    // the clock and the rules use the database. Members are destroyed in reverse, so each goes
    // before what it uses.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<ManualClock> clock;
    std::unique_ptr<ShopDatabase> db;
    std::unique_ptr<ShopRules> rules;
};

void tst_ShopRules::init()
{
    dir = std::make_unique<QTemporaryDir>();
    clock = std::make_unique<ManualClock>(Start);
    db = std::make_unique<ShopDatabase>(*clock);
    std::string error;
    QVERIFY2(db->open((dir->path() + QStringLiteral("/shop.sqlite3")).toStdString(), true, error), error.c_str());
    // Supplies the versions, prices and download links the tests count on; without them newOrder()
    // would have no version 1 to order.
    QVERIFY(db->seedIfEmpty());
    // The base URL given here comes back at the front of the download links in
    // lookupListsEveryOrderNewestFirst().
    rules = std::make_unique<ShopRules>(*db, "http://shop.test:8000");
}

void tst_ShopRules::cleanup()
{
    // Users go before what they use: the database is closed before its clock is destroyed and
    // before the folder with its file is removed.
    rules.reset();
    db.reset();
    clock.reset();
    dir.reset();
}

std::string tst_ShopRules::newOrder(const char* mobile, double price)
{
    const Json reply = call(ShopRules::Call::WxchatUrl, {{"mobile", mobile}, {"version_id", 1}, {"price", price}});
    // QVERIFY and QCOMPARE leave the function with a plain return, so they do not fit one that
    // returns a string. Failure is reported as an empty order number, which callers have to check.
    if (reply["code"] != ShopRules::Ok)
        return std::string();
    return reply["data"]["order_no"].get<std::string>();
}

void tst_ShopRules::refusals_data()
{
    QTest::addColumn<int>("call");
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("msg");
    const auto row = [](const char* name, ShopRules::Call call, const char* body, int code, const char* msg) {
        QTest::newRow(name) << int(call) << QString::fromUtf8(body) << code << QString::fromUtf8(msg);
    };
    using C = ShopRules::Call;
    // Broken JSON, a valid array and an empty body all get the same answer: the body has to parse
    // and also be an object.
    row("not json", C::AppInfo, "{", ShopRules::BadJson, "request body must be one JSON object");
    row("array", C::AppInfo, "[]", ShopRules::BadJson, "request body must be one JSON object");
    row("empty body", C::PayStatus, "", ShopRules::BadJson, "request body must be one JSON object");
    row("missing app name", C::AppInfo, "{}", ShopRules::MissingKey, "missing key \"app_name\"");
    row("app id as text", C::VersionInfo, R"({"app_id":"1"})", ShopRules::WrongType,
        "\"app_id\" must be a JSON integer");
    // A number with a fraction is not rounded or cut to 1; it counts as the wrong type.
    row("app id fraction", C::VersionInfo, R"({"app_id":1.5})", ShopRules::WrongType,
        "\"app_id\" must be a JSON integer");
    // This is 2^64 - 1, a proper JSON integer but above the signed 64-bit maximum of
    // 9223372036854775807. It gets the range message, though the code is still WrongType.
    row("app id too large", C::VersionInfo, R"({"app_id":18446744073709551615})", ShopRules::WrongType,
        "\"app_id\" is out of range");
    row("mobile as number", C::WxchatUrl, R"({"mobile":138,"version_id":1,"price":199})", ShopRules::WrongType,
        "\"mobile\" must be a JSON string");
    row("price as text", C::WxchatUrl, R"({"mobile":"13800001111","version_id":1,"price":"199"})", ShopRules::WrongType,
        "\"price\" must be a JSON number");
    // Three digits, one below the minimum; the next row has twelve, one above the maximum.
    row("short mobile", C::WxchatUrl, R"({"mobile":"138","version_id":1,"price":199})", ShopRules::BadMobile,
        "mobile must be 4 to 11 digits");
    row("long mobile", C::WxchatUrl, R"({"mobile":"138000011112","version_id":1,"price":199})", ShopRules::BadMobile,
        "mobile must be 4 to 11 digits");
    // Eight characters are within the length limits, so only the letter can cause this refusal.
    row("mobile with letters", C::WxchatUrl, R"({"mobile":"1380000a","version_id":1,"price":199})",
        ShopRules::BadMobile, "mobile must be 4 to 11 digits");
    // Mobile and price are acceptable here, which leaves the version as the only reason.
    row("unknown version", C::WxchatUrl, R"({"mobile":"13800001111","version_id":9,"price":199})",
        ShopRules::UnknownVersion, "unknown version_id");
    row("unknown order status", C::PayStatus, R"({"order_no":"20990101000000123456"})", ShopRules::UnknownOrder,
        "unknown order_no");
    row("unknown order code", C::AliUrl, R"({"order_no":"1' OR '1'='1"})", ShopRules::UnknownOrder, "unknown order_no");
    // With an order_no the call refers to an existing order, so mobile, version_id and price may
    // be left out and their absence is not reported.
    row("unknown existing order", C::WxchatUrl, R"({"order_no":"x"})", ShopRules::UnknownOrder, "unknown order_no");
    // The value is a string, yet a length outside 1 to 64 shares the WrongType code.
    row("empty eid", C::BeaconEvent, R"({"eid":""})", ShopRules::WrongType, "\"eid\" must be 1 to 64 characters");
}

void tst_ShopRules::refusals()
{
    QFETCH(int, call);
    QFETCH(QString, body);
    QFETCH(int, code);
    QFETCH(QString, msg);
    const ShopRules::Answer answer = rules->call(ShopRules::Call(call), body.toStdString(), "127.0.0.1");
    // A refusal is a normal answer with its own code, kept apart from a failure inside the shop.
    QVERIFY(!answer.internalError);
    QCOMPARE(answer.envelope["code"].get<int>(), code);
    QCOMPARE(q(answer.envelope["msg"].get<std::string>()), msg);
    // Even a refusal carries "data", as an empty object and not null or absent, so a client can
    // always read it as an object.
    QVERIFY(answer.envelope["data"].is_object() && answer.envelope["data"].empty());
    // Several rows try to place an order for this mobile; a refused call must not leave one
    // behind.
    QVERIFY(db->ordersByMobile("13800001111").empty());
}

void tst_ShopRules::prices_data()
{
    QTest::addColumn<int>("versionId");
    QTest::addColumn<double>("price");
    QTest::addColumn<QString>("stored"); // empty: refused
    QTest::newRow("list price") << 1 << 199.0 << QStringLiteral("199.00");
    QTest::newRow("coupon price") << 1 << 179.0 << QStringLiteral("179.00");
    // A price worked out in floating point, as a client might do it: 299 less the coupon of 20
    // must match 279.00 once in cents.
    QTest::newRow("coupon price by subtraction") << 2 << 299.0 - 20 << QStringLiteral("279.00");
    QTest::newRow("one cent short") << 1 << 198.99 << QString();
    // 299 is the list price of version 2. A price is checked against the version ordered, not
    // against all of them.
    QTest::newRow("another version's price") << 1 << 299.0 << QString();
    QTest::newRow("free") << 3 << 0.0 << QString();
    QTest::newRow("negative") << 3 << -399.0 << QString();
    // 359 is 399 less 20 twice; the coupon counts once per order.
    QTest::newRow("coupon twice") << 3 << 359.0 << QString();
}

void tst_ShopRules::prices()
{
    QFETCH(int, versionId);
    QFETCH(double, price);
    QFETCH(QString, stored);
    const Json reply =
        call(ShopRules::Call::WxchatUrl, {{"mobile", "13800001111"}, {"version_id", versionId}, {"price", price}});
    // Read from the database and not the reply, so the test sees what was really stored.
    const auto orders = db->ordersByMobile("13800001111");
    if (stored.isEmpty()) {
        QCOMPARE(reply["code"].get<int>(), ShopRules::WrongPrice);
        // Only the start is fixed, because the rest of the message depends on the version.
        QVERIFY2(q(reply["msg"].get<std::string>()).startsWith(QStringLiteral("price must be ")), reply.dump().c_str());
        QVERIFY(orders.empty());
        return;
    }
    QCOMPARE(reply["code"].get<int>(), ShopRules::Ok);
    QCOMPARE(orders.size(), std::size_t(1));
    // Prices are stored as whole cents, so 279.00 is kept as 27900 and formatted only for the
    // comparison.
    QCOMPARE(q(Money::formatCents(orders[0].priceCents)), stored);
    QCOMPARE(q(orders[0].orderNo), q(reply["data"]["order_no"].get<std::string>()));
    QCOMPARE(reply["data"]["is_pay"].get<bool>(), false);
}

void tst_ShopRules::orderStampedByTheClock()
{
    const std::string orderNo = newOrder("13800001111");
    QVERIFY(!orderNo.empty());
    // Start is in milliseconds and isoTime() takes seconds.
    const std::string created = ShopDatabase::isoTime(Start / 1000);
    // The number starts with the creation time's digits.
    std::string digits;
    for (char c : created)
        if (c >= '0' && c <= '9')
            digits += c;
    // Keeping only the digits of the timestamp makes it comparable with the number's first 14
    // characters: four for the year and two each for month, day, hour, minute and second.
    QCOMPARE(q(orderNo.substr(0, 14)), q(digits));
    const Json status = call(ShopRules::Call::PayStatus, {{"order_no", orderNo}});
    // Status 0 is an unpaid order, and its update time is still the creation time.
    QCOMPARE(status["data"]["status"].get<int>(), 0);
    QCOMPARE(q(status["data"]["update_time"].get<std::string>()), q(created));
}

void tst_ShopRules::paymentKeepsItsFirstTime()
{
    const std::string orderNo = newOrder("13800001111");
    QVERIFY(!orderNo.empty());
    clock->advance(90 * 1000);
    // Opening the pay page is what pays the order; there is no separate call to confirm it.
    QCOMPARE(int(rules->payPage(orderNo, "alipay").kind), int(ShopRules::Page::Kind::Shown));
    // The clock stands 90 seconds after Start, so this differs from the creation time and shows
    // that payment moved update_time.
    const std::string paidAt = ShopDatabase::isoTime(Start / 1000 + 90);
    Json status = call(ShopRules::Call::PayStatus, {{"order_no", orderNo}});
    QCOMPARE(status["data"]["status"].get<int>(), 2);
    QCOMPARE(q(status["data"]["update_time"].get<std::string>()), q(paidAt));

    // Opening the link again a minute later, by another method, changes nothing.
    clock->advance(60 * 1000);
    // Now 150 seconds after Start. The page is shown again but must carry the time at 90 seconds,
    // and the method stored first stays.
    const ShopRules::Page again = rules->payPage(orderNo, "wxpay");
    QCOMPARE(int(again.kind), int(ShopRules::Page::Kind::Shown));
    QVERIFY(q(again.html).contains(q(paidAt)));
    status = call(ShopRules::Call::PayStatus, {{"order_no", orderNo}});
    QCOMPARE(q(status["data"]["update_time"].get<std::string>()), q(paidAt));
    QCOMPARE(q(db->order(orderNo)->payMethod), QStringLiteral("alipay"));
}

void tst_ShopRules::autoPayWaitsForItsDelay()
{
    // The payer shares the test's database and clock, with a delay of two seconds. It acts only
    // when payDue() is called, and that returns how many orders it paid.
    AutoPayer payer(*db, 2, *clock);
    const std::string first = newOrder("13800001111");
    // Half a second keeps both orders within the same whole second. If ages were counted from
    // whole seconds, both would fall due together and the checks below would fail.
    clock->advance(500);
    const std::string second = newOrder("13800001111");
    QVERIFY(!first.empty() && !second.empty());

    clock->advance(1499); // the first order is 1999 ms old
    QCOMPARE(payer.payDue(), 0);
    QCOMPARE(db->order(first)->status, 0);

    clock->advance(1); // two seconds: the first pays, the second not yet
    QCOMPARE(payer.payDue(), 1);
    QCOMPARE(db->order(first)->status, 2);
    QCOMPARE(q(db->order(first)->payMethod), QStringLiteral("auto"));
    // The payment carries the time at which payDue() ran, Start plus two seconds.
    QCOMPARE(q(db->order(first)->updatedAt), q(ShopDatabase::isoTime(Start / 1000 + 2)));
    // The second order is 2000 - 500 = 1500 ms old at this point.
    QCOMPARE(db->order(second)->status, 0);

    // 2500 ms after Start the second order is exactly 2000 ms old; an age equal to the delay is
    // enough.
    clock->advance(500);
    QCOMPARE(payer.payDue(), 1);
    QCOMPARE(db->order(second)->status, 2);
    // Orders already paid are not picked up or counted again.
    QCOMPARE(payer.payDue(), 0);
}

void tst_ShopRules::lookupListsEveryOrderNewestFirst()
{
    std::vector<std::string> placed;
    for (int i = 0; i < 3; ++i) {
        // The middle order gets the coupon price, so it can be recognised in the list by its price
        // as well as its number.
        placed.push_back(newOrder("13800001111", i == 1 ? 179 : 199));
        // Gives each order a creation second of its own, so newest first has one clear meaning.
        clock->advance(1000);
    }
    // An order for another mobile, placed last. It would head the list if the lookup did not
    // filter by mobile.
    QVERIFY(!newOrder("13900002222").empty());
    const Json reply = call(ShopRules::Call::OrdersOfMobile, {{"mobile", "13800001111"}});
    QCOMPARE(reply["code"].get<int>(), ShopRules::Ok);
    const Json& list = reply["data"]["list"];
    QCOMPARE(list.size(), std::size_t(3));
    for (std::size_t i = 0; i < 3; ++i) {
        // Placed oldest first and listed newest first: list[0] is placed[2], list[1] is placed[1]
        // and list[2] is placed[0].
        QCOMPARE(q(list[i]["order_no"].get<std::string>()), q(placed[2 - i]));
        // The link is the base URL from init() followed by the download path. It is present
        // although none of these orders has been paid.
        QCOMPARE(q(list[i]["download_link"].get<std::string>()),
                 QStringLiteral("http://shop.test:8000/download/veskaro-standard-setup.txt"));
    }
    QCOMPARE(q(list[1]["order_price"].get<std::string>()), QStringLiteral("179.00"));
}

void tst_ShopRules::payPageEscapesTheOrderNumber()
{
    const ShopRules::Page page = rules->payPage("<script>alert(1)</script>", "alipay");
    // The page for an unknown order repeats the number it was given, so markup in that text must
    // come out as plain characters and not as a tag.
    QCOMPARE(int(page.kind), int(ShopRules::Page::Kind::NotFound));
    QVERIFY(!q(page.html).contains(QStringLiteral("<script>")));
    QVERIFY(q(page.html).contains(QStringLiteral("&lt;script&gt;")));
    QVERIFY(q(page.html).contains(QStringLiteral("订单不存在")));
}

void tst_ShopRules::downloadOnlyForStoredLinks()
{
    const auto file = rules->download("veskaro-pro-setup.txt");
    QVERIFY(file.has_value());
    QCOMPARE(q(file->fileName), QStringLiteral("veskaro-pro-setup.txt"));
    QVERIFY(q(file->text).startsWith(QStringLiteral("Veskaro安装助手 专业版\n")));
    // The database file does exist in the test's folder, but no stored link names it, so the name
    // finds nothing; an empty name finds nothing either.
    QVERIFY(!rules->download("shop.sqlite3").has_value());
    QVERIFY(!rules->download("").has_value());
}

// Time comes from the manual clock and every call returns its result directly, so no event loop is
// needed.
QTEST_APPLESS_MAIN(tst_ShopRules)
#include "tst_shoprules.moc"
