// The route table in-process: which answer each path asks for on either
// listener, what it carries from the path, and which methods it takes.
#include "ShopRoutes.h"

#include <QtTest>

// Gives URL paths and HTTP methods to the route table's static functions and compares the answers,
// with no socket opened. paths() chooses the lookup for one of the two listeners and checks the
// route, the call when the route is an API one, and the name cut from the path. methods() checks
// separately which methods a route accepts and the texts that go with a refusal. The _data slots
// store enum values as int, and the tests cast them back or compare them as numbers. Nothing is
// kept between rows, so their order does not matter.
class tst_ShopRoutes : public QObject
{
    Q_OBJECT

private slots:
    void paths_data();
    void paths();
    void methods_data();
    void methods();
};

namespace {
using Route = ShopRoutes::Route;
using Call = ShopRules::Call;
} // namespace

void tst_ShopRoutes::paths_data()
{
    QTest::addColumn<bool>("beacon");
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("route");
    QTest::addColumn<int>("call");
    QTest::addColumn<QString>("name");
    // The defaults suit rows that expect no name. Their call value is only a filler, since paths()
    // compares it for Route::Api alone.
    const auto row = [](const char* tag, bool beacon, const char* url, Route route, Call call = Call::AppInfo,
                        const char* name = "") {
        QTest::newRow(tag) << beacon << QString::fromUtf8(url) << int(route) << int(call) << QString::fromUtf8(name);
    };
    row("app info", false, "/api/soft/app/info/", Route::Api, Call::AppInfo);
    row("version info", false, "/api/soft/version/info/", Route::Api, Call::VersionInfo);
    row("wxchat", false, "/api/soft/order/wxchat_url/", Route::Api, Call::WxchatUrl);
    row("ali", false, "/api/soft/order/ali_url/", Route::Api, Call::AliUrl);
    row("pay status", false, "/api/soft/order/pay_status/", Route::Api, Call::PayStatus);
    row("orders of mobile", false, "/api/soft/order/mobile/", Route::Api, Call::OrdersOfMobile);
    // The closing slash belongs to the endpoint: paths are matched whole, so neither a shorter nor
    // a longer one is accepted.
    row("endpoint without slash", false, "/api/soft/app/info", Route::None);
    row("endpoint with more", false, "/api/soft/app/info/x", Route::None);
    row("picture", false, "/static/logo.png", Route::Static, Call::AppInfo, "logo.png");
    // What follows the prefix must be a single file name. A further slash gives no route, whether
    // it climbs to a parent folder or goes down into one.
    row("picture up a folder", false, "/static/../shop.sqlite3", Route::None);
    row("picture in a folder", false, "/static/a/logo.png", Route::None);
    row("no picture name", false, "/static/", Route::None);
    row("download", false, "/download/veskaro-pro-setup.txt", Route::Download, Call::AppInfo, "veskaro-pro-setup.txt");
    // A blank in the name is enough to refuse a download.
    row("download with blank", false, "/download/a b", Route::None);
    row("pay link", false, "/pay/20260101000000123456", Route::Pay, Call::AppInfo, "20260101000000123456");
    // Unlike file names, the order part may hold any characters except a further slash. The page
    // that shows it therefore has to escape it, which tst_ShopRules checks.
    row("pay link of anything", false, "/pay/<x>", Route::Pay, Call::AppInfo, "<x>");
    row("pay link without order", false, "/pay/", Route::None);
    row("pay link with folder", false, "/pay/1/2", Route::None);
    row("update manifest", false, "/update/manifest.json", Route::Update, Call::AppInfo, "manifest.json");
    // Dots inside a name are fine; the next two rows show that one at the start is not.
    row("update installer", false, "/update/setup-13.7.5.2.exe", Route::Update, Call::AppInfo, "setup-13.7.5.2.exe");
    row("update dot file", false, "/update/.hidden", Route::None);
    // This name contains no slash, so the single-name rule would let it through; the leading dot
    // is what stops it.
    row("update parent", false, "/update/..", Route::None);
    row("update up a folder", false, "/update/../shop.sqlite3", Route::None);
    row("update in a folder", false, "/update/a/setup.exe", Route::None);
    row("update without name", false, "/update/", Route::None);
    // The path is valid on the API listener. The two tables are separate, so the beacon listener
    // does not know it.
    row("update on the beacon", true, "/update/manifest.json", Route::None);
    row("beacon on the API", false, "/hc", Route::None);
    row("root", false, "/", Route::None);
    // The one path the beacon listener answers. Here the form without a closing slash is right,
    // the reverse of the API endpoints.
    row("beacon", true, "/hc", Route::Api, Call::BeaconEvent);
    row("beacon with slash", true, "/hc/", Route::None);
    row("API on the beacon", true, "/api/soft/app/info/", Route::None);
    row("picture on the beacon", true, "/static/logo.png", Route::None);
    row("pay link on the beacon", true, "/pay/1", Route::None);
}

void tst_ShopRoutes::paths()
{
    QFETCH(bool, beacon);
    QFETCH(QString, url);
    QFETCH(int, route);
    QFETCH(int, call);
    QFETCH(QString, name);
    // The flag selects the table, so the same URL can have a route on one listener and none on the
    // other.
    const ShopRoutes::Target target =
        beacon ? ShopRoutes::beacon(url.toStdString()) : ShopRoutes::api(url.toStdString());
    QCOMPARE(int(target.route), route);
    // For other routes the row's call is just the default and says nothing about the result.
    if (target.route == Route::Api)
        QCOMPARE(int(target.call), call);
    // Compared for Route::None as well, so a refused path must not hand back a part of itself as
    // the name.
    QCOMPARE(QString::fromStdString(target.name), name);
}

void tst_ShopRoutes::methods_data()
{
    // "allowed" is what allows() is tested against, while "allow" is the same list as one text;
    // the two have to agree within a row.
    QTest::addColumn<int>("route");
    QTest::addColumn<QStringList>("allowed");
    QTest::addColumn<QString>("allow");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("api") << int(Route::Api) << QStringList{"POST"} << QStringLiteral("POST")
                         << QStringLiteral("this endpoint takes POST");
    QTest::newRow("picture") << int(Route::Static) << QStringList{"GET", "HEAD"} << QStringLiteral("GET, HEAD")
                             << QStringLiteral("pictures are fetched with GET");
    QTest::newRow("download") << int(Route::Download) << QStringList{"GET", "HEAD"} << QStringLiteral("GET, HEAD")
                              << QStringLiteral("downloads are fetched with GET");
    QTest::newRow("update") << int(Route::Update) << QStringList{"GET", "HEAD"} << QStringLiteral("GET, HEAD")
                            << QStringLiteral("update files are fetched with GET");
    // A HEAD from a link checker must not pay the order.
    QTest::newRow("pay link") << int(Route::Pay) << QStringList{"GET"} << QStringLiteral("GET")
                              << QStringLiteral("a pay link is opened with GET");
}

void tst_ShopRoutes::methods()
{
    QFETCH(int, route);
    QFETCH(QStringList, allowed);
    QFETCH(QString, allow);
    QFETCH(QString, refusal);
    // Every method is tried on every route, so one missing from the row's list must be refused.
    // For a pay link, HEAD is not listed and allows() must return false. The lower-case entries
    // show that method names are case-sensitive.
    for (const char* method : {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH", "get", "post"})
        QVERIFY2(ShopRoutes::allows(Route(route), method) == allowed.contains(QLatin1String(method)), method);
    const ShopRoutes::Methods methods = ShopRoutes::methods(Route(route));
    QCOMPARE(QString::fromUtf8(methods.allow), allow);
    QCOMPARE(QString::fromUtf8(methods.refusal), refusal);
    // A path without a route takes no method, not even GET. This does not depend on the row.
    QVERIFY(!ShopRoutes::allows(Route::None, "GET"));
}

// The table is plain function calls, so no application object is needed.
QTEST_APPLESS_MAIN(tst_ShopRoutes)
#include "tst_shoproutes.moc"
