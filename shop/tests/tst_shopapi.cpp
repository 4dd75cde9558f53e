// The shop's API as a client sees it: every endpoint's reply with exact JSON
// types, every refusal leaving the orders untouched, and concurrent ordering.
#include "support/ShopHttp.h"
#include "support/ShopLauncher.h"
#include "support/ShopStore.h"

#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <thread>
#include <vector>

using nlohmann::json;

// Lets std::string be a column type in the refusals table, where bodies go to the shop byte for
// byte and need no QString round trip.
Q_DECLARE_METATYPE(std::string)

namespace {

const QRegularExpression Amount(QStringLiteral("^\\d+\\.\\d\\d$"));
// Checks the shape and not the calendar: a "T" between date and time, whole seconds, no zone.
const QRegularExpression DateTime(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"));
// Twenty digits, kept as text because such a value can exceed 64 bits: 20240101000000000000 is
// larger than the biggest unsigned 64-bit number, about 1.8e19.
const QRegularExpression OrderNo(QStringLiteral("^\\d{20}$"));

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Accepts a value only if it passes in turn as a string, a PNG data URL, bytes with the PNG
// signature and a picture that decodes. The image is written only after all of these, so on false
// the caller's image is as it was.
bool isDataUrlPng(const json& value, QImage* image = nullptr)
{
    if (!value.is_string())
        return false;
    const std::string text = value.get<std::string>();
    const std::string header = "data:image/png;base64,";
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (text.rfind(header, 0) != 0)
        return false;
    // Decoding skips characters that are not base64 instead of failing, so the signature and the
    // decoder below are what catch a damaged payload.
    const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(text.substr(header.size())));
    if (!bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return false;
    QImage decoded;
    if (!decoded.loadFromData(bytes, "PNG"))
        return false;
    if (image)
        *image = decoded;
    return true;
}

} // namespace

// One shop and one database serve all the tests, which Qt Test runs in the order of their
// declaration. Tests therefore compare counts with one taken at their own start. Those that expect
// an exact number of lookup rows order under a mobile number no other test orders with; a new test
// must keep to that.
class tst_ShopApi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void appInfoListsTheProduct();
    void appInfoOfUnknownNameIsEmpty();
    void picturesAreServed_data();
    void picturesAreServed();
    void versionInfoListsThreeVersions();
    void versionInfoOfUnknownAppIsEmpty();
    void orderWalkThrough();
    void acceptedPrices_data();
    void acceptedPrices();
    void refusals_data();
    void refusals();
    void lookupTreatsSqlAsPlainText();
    void lookupListsNewestFirst();
    void beaconStoresEvent();
    void beaconRefusesNumberEid();
    void unknownEndpointAnswersInEnvelope();
    void concurrentOrdersAreAllKept();

private:
    // Places an order and returns the reply's data object, or a null value when the shop refused;
    // callers test is_object() before using it.
    json createOrder(const std::string& mobile, int versionId, double price);
    void checkOkEnvelope(const ShopHttp::Reply& reply);

    // Declared before the shop so that it is destroyed after it: the folder is removed only once
    // the shop object is gone.
    QTemporaryDir dir;
    ShopLauncher shop;
    // Opens the file anew for each query, so the tests see what is stored at that moment.
    std::unique_ptr<ShopStore> store;
    int api = 0;
};

void tst_ShopApi::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY2(shop.start(dir.path()), qPrintable(shop.output()));
    api = shop.apiPort();
    store = std::make_unique<ShopStore>((dir.path() + QStringLiteral("/shop.sqlite3")).toStdString());
    // A missing file or table would give -1, so 0 shows that the orders table exists and is empty.
    QCOMPARE(store->orderCount(), 0);
}

void tst_ShopApi::cleanupTestCase()
{
    // The exit code is a check of its own: a shop that answered everything but ended badly still
    // fails the run.
    QCOMPARE(shop.stop(), 0);
}

// Checks the frame shared by successful replies: HTTP 200, an integer code of 20000, a text
// message and an object under data. The type is checked before the value because get<int>() would
// also convert 20000.0.
void tst_ShopApi::checkOkEnvelope(const ShopHttp::Reply& reply)
{
    QCOMPARE(reply.status, 200);
    QVERIFY2(reply.json.is_object(), reply.body.c_str());
    QVERIFY(reply.json["code"].is_number_integer());
    QCOMPARE(reply.json["code"].get<int>(), 20000);
    QVERIFY(reply.json["msg"].is_string());
    QVERIFY(reply.json["data"].is_object());
}

json tst_ShopApi::createOrder(const std::string& mobile, int versionId, double price)
{
    const auto reply = ShopHttp::postJson(api, "/api/soft/order/wxchat_url/",
                                          {{"mobile", mobile}, {"version_id", versionId}, {"price", price}});
    // A reply without a code counts as 0 and so as refused. The HTTP status alone is not enough,
    // since many refusals also arrive with status 200.
    if (reply.status != 200 || !reply.json.is_object() || reply.json.value("code", 0) != 20000)
        return json();
    return reply.json["data"];
}

void tst_ShopApi::appInfoListsTheProduct()
{
    const auto reply = ShopHttp::postJson(api, "/api/soft/app/info/", {{"app_name", "Veskaro安装助手"}});
    checkOkEnvelope(reply);
    // Position 0 means the type may be followed by parameters such as a charset, but by nothing in
    // front.
    QVERIFY(reply.contentType.find("application/json") == 0);
    const json& list = reply.json["data"]["list"];
    QVERIFY(list.is_array());
    QCOMPARE(list.size(), size_t(1));
    const json& app = list[0];
    QVERIFY(app["id"].is_number_integer());
    QCOMPARE(app["id"].get<int>(), 1);
    QCOMPARE(q(app["app_name"].get<std::string>()), QStringLiteral("Veskaro安装助手"));
    const std::string base = shop.apiBase().toStdString();
    // Picture addresses must be absolute and carry the port this shop was started on, so a fixed
    // host or port in the reply fails here.
    for (const char* key : {"logo", "detail_logo", "background_image", "left_down_image"}) {
        QVERIFY2(app[key].is_string(), key);
        QVERIFY2(app[key].get<std::string>().rfind(base + "/static/", 0) == 0, key);
    }
    QVERIFY(app["interview"].is_string());
    QVERIFY(q(app["interview"].get<std::string>()).contains(QStringLiteral("<b>")));
    // The id, the name, four pictures and the interview text make seven, so an added field fails
    // as well as a missing one.
    QCOMPARE(app.size(), size_t(7));
}

void tst_ShopApi::appInfoOfUnknownNameIsEmpty()
{
    // An unknown name is a successful search with no hits, not an error: code 20000 and an empty
    // list.
    const auto reply = ShopHttp::postJson(api, "/api/soft/app/info/", {{"app_name", "Someone else"}});
    checkOkEnvelope(reply);
    QVERIFY(reply.json["data"]["list"].is_array());
    QVERIFY(reply.json["data"]["list"].empty());
}

// Each row names the app info field that holds the picture's address, with the type and pixel size
// the picture must have.
void tst_ShopApi::picturesAreServed_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QSize>("size");
    QTest::newRow("detail logo") << "detail_logo"
                                 << "image/png" << QSize(924, 186);
    QTest::newRow("background") << "background_image"
                                << "image/jpeg" << QSize(500, 754);
    QTest::newRow("left down") << "left_down_image"
                               << "image/png" << QSize(328, 80);
    QTest::newRow("logo") << "logo"
                          << "image/png" << QSize(128, 128);
}

// Takes the address from the app info reply instead of assuming it, so the test follows the same
// two steps as a client: ask for the product, then fetch what it points to.
void tst_ShopApi::picturesAreServed()
{
    QFETCH(QString, key);
    QFETCH(QString, contentType);
    QFETCH(QSize, size);
    const auto info = ShopHttp::postJson(api, "/api/soft/app/info/", {{"app_name", "Veskaro安装助手"}});
    const std::string url = info.json["data"]["list"][0][key.toStdString()].get<std::string>();
    const std::string base = shop.apiBase().toStdString();
    QVERIFY(url.rfind(base, 0) == 0);
    const auto picture = ShopHttp::get(api, url.substr(base.size()));
    QCOMPARE(picture.status, 200);
    QCOMPARE(q(picture.contentType), contentType);
    QImage image;
    // No format is given, so the decoder goes by the bytes; the declared content type was compared
    // separately above.
    QVERIFY(image.loadFromData(QByteArray::fromStdString(picture.body)));
    QCOMPARE(image.size(), size);
}

// Holds the three versions to their order, ids, names and prices, then follows each download link.
// Ids run from 1 while the list counts from 0, so list[1] must be id 2 at 299.00.
void tst_ShopApi::versionInfoListsThreeVersions()
{
    const auto reply = ShopHttp::postJson(api, "/api/soft/version/info/", {{"app_id", 1}});
    checkOkEnvelope(reply);
    const json& list = reply.json["data"]["list"];
    QVERIFY(list.is_array());
    QCOMPARE(list.size(), size_t(3));
    const QStringList names{QStringLiteral("标准版"), QStringLiteral("专业版"), QStringLiteral("旗舰版")};
    const QStringList prices{QStringLiteral("199.00"), QStringLiteral("299.00"), QStringLiteral("399.00")};
    for (int i = 0; i < 3; ++i) {
        const json& v = list[size_t(i)];
        // Seven fields: id, price, version, install_desc, is_coupon, discount_coupon and
        // download_link.
        QCOMPARE(v.size(), size_t(7));
        QVERIFY(v["id"].is_number_integer());
        QCOMPARE(v["id"].get<int>(), i + 1);
        // Money is sent as text with two decimals, so a client gets 199.00 exactly and not a
        // floating-point number.
        QVERIFY(v["price"].is_string());
        QCOMPARE(q(v["price"].get<std::string>()), prices[i]);
        QCOMPARE(q(v["version"].get<std::string>()), names[i]);
        QVERIFY(v["install_desc"].is_string());
        QVERIFY(!v["install_desc"].get<std::string>().empty());
        QVERIFY(v["is_coupon"].is_boolean());
        QCOMPARE(v["is_coupon"].get<bool>(), true);
        QVERIFY(v["discount_coupon"].is_string());
        // This coupon is what makes 179 an accepted price for version 1 and 379 for version 3 in
        // the tests further down.
        QCOMPARE(q(v["discount_coupon"].get<std::string>()), QStringLiteral("20.00"));
        QVERIFY(v["download_link"].is_string());
        const std::string link = v["download_link"].get<std::string>();
        const std::string prefix = shop.apiBase().toStdString() + "/download/";
        QVERIFY2(link.rfind(prefix, 0) == 0, link.c_str());
        // The base's length in QString units equals its length in bytes because the address is
        // plain ASCII.
        const auto file = ShopHttp::get(api, link.substr(shop.apiBase().size()));
        QCOMPARE(file.status, 200);
        // The file must contain its own version's name, which catches links that work but are
        // swapped between versions.
        QVERIFY(q(file.body).contains(names[i]));
    }
    QCOMPARE(ShopHttp::get(api, "/download/other-setup.txt").status, 404);
}

void tst_ShopApi::versionInfoOfUnknownAppIsEmpty()
{
    const auto reply = ShopHttp::postJson(api, "/api/soft/version/info/", {{"app_id", 42}});
    checkOkEnvelope(reply);
    QVERIFY(reply.json["data"]["list"].is_array());
    QVERIFY(reply.json["data"]["list"].empty());
}

// Follows one order from creation through both payment codes and repeated status checks to the
// lookup by mobile number. Nothing pays it on the way, so it must be unpaid at each step.
void tst_ShopApi::orderWalkThrough()
{
    const qint64 before = store->orderCount();
    // The price goes out as the JSON integer 299; the database must hold 29900 cents and the
    // lookup must show "299.00".
    const auto created = ShopHttp::postJson(api, "/api/soft/order/wxchat_url/",
                                            {{"mobile", "13800000001"}, {"version_id", 2}, {"price", 299}});
    checkOkEnvelope(created);
    const json data = created.json["data"];
    QVERIFY(data["order_no"].is_string());
    const std::string orderNo = data["order_no"].get<std::string>();
    QVERIFY2(OrderNo.match(q(orderNo)).hasMatch(), orderNo.c_str());
    QVERIFY(data["is_pay"].is_boolean());
    QCOMPARE(data["is_pay"].get<bool>(), false);
    QImage wx;
    QVERIFY(isDataUrlPng(data["qrcode"], &wx));
    // A QR code is square; the lower bound of 100 pixels rules out a tiny placeholder.
    QVERIFY(wx.width() >= 100 && wx.width() == wx.height());
    QCOMPARE(store->orderCount(), before + 1);
    QCOMPARE(store->scalar("SELECT price_cents FROM orders ORDER BY id DESC LIMIT 1"), 29900);

    // The same endpoint has a second form: with only an order number it returns the existing
    // order. The row count below shows that no second order was made.
    const auto again = ShopHttp::postJson(api, "/api/soft/order/wxchat_url/", {{"order_no", orderNo}});
    checkOkEnvelope(again);
    QCOMPARE(again.json["data"]["order_no"].get<std::string>(), orderNo);
    QCOMPARE(again.json["data"]["is_pay"].get<bool>(), false);
    QVERIFY(isDataUrlPng(again.json["data"]["qrcode"]));
    QCOMPARE(store->orderCount(), before + 1);

    const auto ali = ShopHttp::postJson(api, "/api/soft/order/ali_url/", {{"order_no", orderNo}});
    checkOkEnvelope(ali);
    QVERIFY(isDataUrlPng(ali.json["data"]["qrcode"]));
    QVERIFY(ali.json["data"]["qrcode"] != data["qrcode"]); // a different pay URL inside

    // Clients poll this endpoint, so asking several times must leave the status at 0.
    for (int i = 0; i < 5; ++i) {
        const auto status = ShopHttp::postJson(api, "/api/soft/order/pay_status/", {{"order_no", orderNo}});
        checkOkEnvelope(status);
        QVERIFY(status.json["data"]["status"].is_number_integer());
        QCOMPARE(status.json["data"]["status"].get<int>(), 0);
        QVERIFY(status.json["data"]["update_time"].is_string());
        QVERIFY(DateTime.match(q(status.json["data"]["update_time"].get<std::string>())).hasMatch());
    }

    const auto lookup = ShopHttp::postJson(api, "/api/soft/order/mobile/", {{"mobile", "13800000001"}});
    checkOkEnvelope(lookup);
    const json& list = lookup.json["data"]["list"];
    // Exactly one row, which holds only as long as no other test orders with this number.
    QCOMPARE(list.size(), size_t(1));
    const json& row = list[0];
    QCOMPARE(row.size(), size_t(7));
    QVERIFY(row["status"].is_number_integer());
    QCOMPARE(row["status"].get<int>(), 0);
    QCOMPARE(row["order_no"].get<std::string>(), orderNo);
    QCOMPARE(row["mobile"].get<std::string>(), std::string("13800000001"));
    // The order was placed with version_id 2; the lookup gives the version's name instead of the
    // id.
    QCOMPARE(q(row["version"].get<std::string>()), QStringLiteral("专业版"));
    QVERIFY(DateTime.match(q(row["updated_at"].get<std::string>())).hasMatch());
    QVERIFY(row["order_price"].is_string());
    QCOMPARE(row["order_price"].get<std::string>(), std::string("299.00"));
    QVERIFY(row["download_link"].is_string());
    QVERIFY(q(row["download_link"].get<std::string>()).endsWith(QStringLiteral("/download/veskaro-pro-setup.txt")));
}

// Both the list price and the list price less the coupon are accepted; "stored" is the text the
// lookup must show afterwards.
void tst_ShopApi::acceptedPrices_data()
{
    QTest::addColumn<int>("versionId");
    QTest::addColumn<double>("price");
    QTest::addColumn<QString>("stored");
    QTest::newRow("list price") << 1 << 199.0 << "199.00";
    QTest::newRow("coupon price") << 1 << 179.0 << "179.00";
    // Sends a value about 1e-12 above 379, large enough to survive in a double. The shop must
    // treat it as 379.00 and not refuse it for being inexact.
    QTest::newRow("coupon price, float noise") << 3 << (399.0 - 20.0) + 1e-12 << "379.00";
    QTest::newRow("list price of 3") << 3 << 399.0 << "399.00";
}

void tst_ShopApi::acceptedPrices()
{
    QFETCH(int, versionId);
    QFETCH(double, price);
    QFETCH(QString, stored);
    const std::string mobile = "13900001000";
    const qint64 before = store->orderCount();
    const json order = createOrder(mobile, versionId, price);
    QVERIFY(order.is_object());
    QCOMPARE(store->orderCount(), before + 1);
    const auto lookup = ShopHttp::postJson(api, "/api/soft/order/mobile/", {{"mobile", mobile}});
    bool found = false;
    // All rows of the table order under the same mobile number, so the new order is found by its
    // number and not by its position.
    for (const json& row : lookup.json["data"]["list"]) {
        if (row["order_no"] == order["order_no"]) {
            found = true;
            QCOMPARE(q(row["order_price"].get<std::string>()), stored);
        }
    }
    QVERIFY(found);
}

// Each row is one bad request with the HTTP status and code it must get. The codes follow the kind
// of mistake: 40000 for a body that is no JSON object, 40001 for a missing key, 40002 for a wrong
// type, 40003 to 40005 for a bad mobile, version or price, and 40401 for an unknown order.
void tst_ShopApi::refusals_data()
{
    QTest::addColumn<std::string>("path");
    QTest::addColumn<std::string>("body");
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<int>("code");

    const std::string order = "/api/soft/order/wxchat_url/";
    // Takes json values rather than C++ types so that a row can put a wrong type in one field and
    // keep the other two valid. That way only the field under test can cause the refusal.
    const auto newOrder = [](const json& mobile, const json& versionId, const json& price) {
        return json{{"mobile", mobile}, {"version_id", versionId}, {"price", price}}.dump(4);
    };
    const std::string sql = "1'; DROP TABLE orders;--";

    QTest::newRow("malformed JSON") << order << std::string("{\"mobile\": \"13800000000\", \"version_id\": 1,") << 200
                                    << 40000;
    QTest::newRow("empty body") << order << std::string() << 200 << 40000;
    QTest::newRow("array body") << order << std::string("[\"13800000000\", 1, 199]") << 200 << 40000;
    QTest::newRow("string body") << order << std::string("\"13800000000\"") << 200 << 40000;
    QTest::newRow("missing mobile") << order << json{{"version_id", 1}, {"price", 199}}.dump() << 200 << 40001;
    QTest::newRow("missing version_id") << order << json{{"mobile", "13800000000"}, {"price", 199}}.dump() << 200
                                        << 40001;
    QTest::newRow("missing price") << order << json{{"mobile", "13800000000"}, {"version_id", 1}}.dump() << 200
                                   << 40001;
    QTest::newRow("mobile as number") << order << newOrder(13800000000LL, 1, 199) << 200 << 40002;
    QTest::newRow("version_id as string") << order << newOrder("13800000000", "1", 199) << 200 << 40002;
    // A fraction must be refused as a wrong type; cutting 1.5 down to 1 would sell version 1
    // instead.
    QTest::newRow("version_id fractional") << order << newOrder("13800000000", 1.5, 199) << 200 << 40002;
    QTest::newRow("price as string") << order << newOrder("13800000000", 1, "199.00") << 200 << 40002;
    QTest::newRow("price as boolean") << order << newOrder("13800000000", 1, true) << 200 << 40002;
    QTest::newRow("price null") << order << newOrder("13800000000", 1, nullptr) << 200 << 40002;
    // Three digits are too few and twelve, in the next row, too many; other tests order
    // successfully with seven and eleven.
    QTest::newRow("mobile 123") << order << newOrder("123", 1, 199) << 200 << 40003;
    QTest::newRow("mobile 123456789012") << order << newOrder("123456789012", 1, 199) << 200 << 40003;
    QTest::newRow("mobile 12ab") << order << newOrder("12ab", 1, 199) << 200 << 40003;
    QTest::newRow("mobile empty") << order << newOrder("", 1, 199) << 200 << 40003;
    QTest::newRow("mobile with blank") << order << newOrder(" 1234", 1, 199) << 200 << 40003;
    // These characters are digits in Unicode but not in ASCII, so a check that accepts any Unicode
    // digit would let them through.
    QTest::newRow("mobile full-width digits") << order << newOrder("１２３４５", 1, 199) << 200 << 40003;
    QTest::newRow("mobile SQL text") << order << newOrder(sql, 1, 199) << 200 << 40003;
    QTest::newRow("unknown version") << order << newOrder("13800000000", 99, 199) << 200 << 40004;
    QTest::newRow("negative version") << order << newOrder("13800000000", -1, 199) << 200 << 40004;
    QTest::newRow("wrong price") << order << newOrder("13800000000", 1, 178) << 200 << 40005;
    QTest::newRow("price zero") << order << newOrder("13800000000", 1, 0) << 200 << 40005;
    // Together with the float noise row this bounds the tolerance: 1e-12 off is accepted, 0.01 off
    // is not.
    QTest::newRow("price a cent off") << order << newOrder("13800000000", 1, 199.01) << 200 << 40005;
    QTest::newRow("price of another version") << order << newOrder("13800000000", 1, 299) << 200 << 40005;
    // 199 less the coupon twice is 159; the coupon may be taken off only once.
    QTest::newRow("price twice discounted") << order << newOrder("13800000000", 1, 159) << 200 << 40005;
    // Well formed but not in the database, so it must fail in the search and not as a format
    // error.
    QTest::newRow("existing form, unknown order")
        << order << json{{"order_no", "20240101000000000000"}}.dump() << 200 << 40401;
    QTest::newRow("existing form, SQL text") << order << json{{"order_no", sql}}.dump() << 200 << 40401;
    QTest::newRow("existing form, number") << order << json{{"order_no", 20240101}}.dump() << 200 << 40002;
    QTest::newRow("ali_url unknown order")
        << std::string("/api/soft/order/ali_url/") << json{{"order_no", sql}}.dump() << 200 << 40401;
    QTest::newRow("ali_url missing key") << std::string("/api/soft/order/ali_url/") << json::object().dump() << 200
                                         << 40001;
    QTest::newRow("pay_status unknown order")
        << std::string("/api/soft/order/pay_status/") << json{{"order_no", sql}}.dump() << 200 << 40401;
    QTest::newRow("pay_status number") << std::string("/api/soft/order/pay_status/") << json{{"order_no", 1}}.dump()
                                       << 200 << 40002;
    QTest::newRow("mobile lookup number")
        << std::string("/api/soft/order/mobile/") << json{{"mobile", 13800000000LL}}.dump() << 200 << 40002;
    QTest::newRow("app_info missing name")
        << std::string("/api/soft/app/info/") << json{{"name", "x"}}.dump() << 200 << 40001;
    QTest::newRow("version_info id as string")
        << std::string("/api/soft/version/info/") << json{{"app_id", "1"}}.dump() << 200 << 40002;

    // Would be a valid order but for its size: the limit must stop it.
    json big = json::parse(newOrder("13800000000", 1, 199));
    // 70 * 1024 is 71680 bytes of padding in an extra key, while mobile, version and price stay
    // valid.
    big["padding"] = std::string(70 * 1024, 'x');
    QTest::newRow("oversized body") << order << big.dump() << 413 << 41300;
}

// Sends the prepared body as it is, since a JSON helper could not produce the broken ones, and
// then checks the reply and that no order was added.
void tst_ShopApi::refusals()
{
    QFETCH(std::string, path);
    QFETCH(std::string, body);
    QFETCH(int, httpStatus);
    QFETCH(int, code);

    const qint64 before = store->orderCount();
    // A failing query returns -1 both before and after, and the two would compare equal; this
    // makes sure the count is real.
    QVERIFY(before >= 0);
    const auto reply = ShopHttp::post(api, path, body);
    QCOMPARE(reply.status, httpStatus);
    QVERIFY2(reply.json.is_object(), reply.body.c_str());
    QVERIFY(reply.json["code"].is_number_integer());
    QCOMPARE(reply.json["code"].get<int>(), code);
    QVERIFY(reply.json["msg"].is_string());
    // The message must say something: more than five bytes, so not empty or a bare number.
    QVERIFY(reply.json["msg"].get<std::string>().size() > 5);
    QCOMPARE(store->orderCount(), before);
}

// Looks up mobile numbers that would change the query if they were pasted into it. The lookup does
// not refuse them as ordering does; it answers successfully with an empty list.
void tst_ShopApi::lookupTreatsSqlAsPlainText()
{
    // There has to be a stored order to find, or an empty list would prove nothing.
    QVERIFY(createOrder("13800000777", 1, 199).is_object());
    // The first probe would make a condition true for all rows, the second would comment out the
    // rest of the query, and "%" would match everything if the comparison used LIKE.
    for (const char* probe : {"1' OR '1'='1", "13800000777' --", "%"}) {
        const auto reply = ShopHttp::postJson(api, "/api/soft/order/mobile/", {{"mobile", probe}});
        checkOkEnvelope(reply);
        QVERIFY2(reply.json["data"]["list"].empty(), probe);
    }
    // Would be -1 if the table were gone.
    QVERIFY(store->orderCount() > 0);
}

// Places two orders under one number, the second at version 3's coupon price of 399 - 20 = 379,
// and expects the second one first. Both can fall within the same second, so times in whole
// seconds are not enough to order them.
void tst_ShopApi::lookupListsNewestFirst()
{
    const json first = createOrder("5550001", 1, 199);
    const json second = createOrder("5550001", 3, 379);
    QVERIFY(first.is_object() && second.is_object());
    QVERIFY(first["order_no"] != second["order_no"]);
    const auto reply = ShopHttp::postJson(api, "/api/soft/order/mobile/", {{"mobile", "5550001"}});
    const json& list = reply.json["data"]["list"];
    QCOMPARE(list.size(), size_t(2));
    QCOMPARE(list[0]["order_no"], second["order_no"]);
    QCOMPARE(list[1]["order_no"], first["order_no"]);
    QCOMPARE(list[0]["order_price"].get<std::string>(), std::string("379.00"));
}

// Sends one event to the beacon port and reads the stored row directly from the database, both the
// id as sent and the time of receipt.
void tst_ShopApi::beaconStoresEvent()
{
    const qint64 before = store->scalar("SELECT COUNT(*) FROM beacon_events");
    const auto reply = ShopHttp::postJson(shop.beaconPort(), "/hc", {{"eid", "10"}});
    checkOkEnvelope(reply);
    QCOMPARE(store->scalar("SELECT COUNT(*) FROM beacon_events"), before + 1);
    QCOMPARE(q(store->text("SELECT eid FROM beacon_events ORDER BY id DESC LIMIT 1")), QStringLiteral("10"));
    QVERIFY(
        DateTime.match(q(store->text("SELECT received_at FROM beacon_events ORDER BY id DESC LIMIT 1"))).hasMatch());
    // The beacon is its own listener: the API port does not take events.
    QCOMPARE(ShopHttp::postJson(api, "/hc", {{"eid", "10"}}).status, 404);
}

// The id must be a JSON string: the number 10 is refused with the same code as a wrong type
// elsewhere, a body that is no JSON gets 40000, and neither leaves a row.
void tst_ShopApi::beaconRefusesNumberEid()
{
    const qint64 before = store->scalar("SELECT COUNT(*) FROM beacon_events");
    const auto reply = ShopHttp::postJson(shop.beaconPort(), "/hc", {{"eid", 10}});
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.json["code"].get<int>(), 40002);
    QCOMPARE(ShopHttp::post(shop.beaconPort(), "/hc", "not json").json["code"].get<int>(), 40000);
    QCOMPARE(store->scalar("SELECT COUNT(*) FROM beacon_events"), before);
}

void tst_ShopApi::unknownEndpointAnswersInEnvelope()
{
    const auto reply = ShopHttp::postJson(api, "/api/soft/order/refund/", {{"order_no", "1"}});
    QCOMPARE(reply.status, 404);
    // Even an unknown path gets a JSON body with a code, so a client can parse it like any other
    // reply.
    QCOMPARE(reply.json["code"].get<int>(), 40400);
    // The database lies in the shop's data folder; a path that climbs out of the static files must
    // not reach it.
    QCOMPARE(ShopHttp::get(api, "/static/../shop.sqlite3").status, 404);
    QCOMPARE(ShopHttp::get(api, "/static/missing.png").status, 404);
}

// Eight threads place 25 orders each, 200 in all, to show that simultaneous orders are neither
// lost nor given the same number. The threads only collect results; the checks run on the main
// thread after they have ended.
void tst_ShopApi::concurrentOrdersAreAllKept()
{
    constexpr int Threads = 8;
    constexpr int PerThread = 25;
    const qint64 before = store->orderCount();
    // Sized before the threads start and written only at each thread's own index, so no lock is
    // needed and no element moves while in use.
    std::vector<std::vector<std::string>> numbers(Threads);
    std::vector<int> failures(Threads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([this, t, &numbers, &failures] {
            const std::string mobile = "1770000000" + std::to_string(t);
            for (int i = 0; i < PerThread; ++i) {
                // Cycles through the versions at their list prices: i % 3 of 0, 1 and 2 gives
                // version 1 at 199, 2 at 299 and 3 at 399.
                const auto reply =
                    ShopHttp::postJson(api, "/api/soft/order/wxchat_url/",
                                       {{"mobile", mobile}, {"version_id", 1 + i % 3}, {"price", 199 + 100 * (i % 3)}});
                if (reply.status == 200 && reply.json.is_object() && reply.json.value("code", 0) == 20000)
                    numbers[size_t(t)].push_back(reply.json["data"]["order_no"].get<std::string>());
                else
                    ++failures[size_t(t)];
            }
        });
    }
    // Joined before the first check, because a failing QCOMPARE returns at once and destroying a
    // running std::thread ends the program.
    for (auto& thread : threads)
        thread.join();

    QSet<QString> unique;
    for (int t = 0; t < Threads; ++t) {
        QCOMPARE(failures[size_t(t)], 0);
        QCOMPARE(int(numbers[size_t(t)].size()), PerThread);
        for (const std::string& n : numbers[size_t(t)])
            unique.insert(q(n));
    }
    // A number handed out twice would collapse in the set and leave fewer than 200.
    QCOMPARE(unique.size(), Threads * PerThread);
    QCOMPARE(store->orderCount(), before + Threads * PerThread);
    // The same check over the whole table, so a clash with an order from an earlier test is found
    // too.
    QCOMPARE(store->scalar("SELECT COUNT(DISTINCT order_no) FROM orders"), store->orderCount());
    for (int t = 0; t < Threads; ++t) {
        const auto lookup =
            ShopHttp::postJson(api, "/api/soft/order/mobile/", {{"mobile", "1770000000" + std::to_string(t)}});
        // Each thread had its own mobile number, so a count other than 25 means an order was lost
        // or filed under another buyer.
        QCOMPARE(int(lookup.json["data"]["list"].size()), PerThread);
    }
}

// Runs without a GUI application, so no display is needed; QImage can decode pictures without one.
QTEST_GUILESS_MAIN(tst_ShopApi)
#include "tst_shopapi.moc"
