// The store front against a shop that fails in every way a network can fail:
// one row per fault and endpoint, each stating what the window must show, what
// it must log and exactly which requests it sends next.
#include "faults/FaultShop.h"

#include "api/ShopSettings.h"
#include "support/TestHelpers.h"
#include "ui/MainWindow.h"
#include "ui/detailform.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

using Fault = FaultShop::Fault;
using TestHelpers::LogCapture;

namespace {

const QString Api = QStringLiteral("/api/soft");
const QString AppInfoPath = QStringLiteral("/app/info/");
const QString VersionInfo = QStringLiteral("/version/info/");
const QString WxChat = QStringLiteral("/order/wxchat_url/");
const QString AliUrl = QStringLiteral("/order/ali_url/");
const QString PayStatus = QStringLiteral("/order/pay_status/");
const QString Mobile = QStringLiteral("/order/mobile/");
const QString Beacon = QStringLiteral("/hc");
const QStringList Endpoints{AppInfoPath, VersionInfo, WxChat, AliUrl, PayStatus, Mobile, Beacon};

const QString BuyerMobile = QStringLiteral("13800138000");
const QString InvalidJson = QStringLiteral("[ERROR] Invalid JSON document.");
const QString Success = QStringLiteral("[SUCCESS]支付成功");
const QString Ignored = QStringLiteral("[WARNING] pay status ignored");

QString serverPath(const QString& endpoint)
{
    return endpoint == Beacon ? endpoint : Api + endpoint;
}

struct Range
{
    int min = 0;
    int max = 0;
};

// What a row must end in. Every endpoint not named in requests must have
// received nothing at all: that is how a retry or a stray request fails a row.
struct Expect
{
    QMap<QString, Range> requests;
    QList<QPair<QString, Range>> logs;
    QMap<QString, QStringList> sentValues; // "endpoint key" -> values sent, sorted
    QStringList versionNames;              // empty: not checked
    QString firstLookupOrder;              // empty: not checked
    int loading = -1;                      // -1: not checked
    int buyEnabled = -1;
    int paymentPage = -1;
    int versions = -1;
    int lookupRows = -2;                   // -1: no lookup window; -2: not checked

    Expect& req(const QString& endpoint, int n) { return req(endpoint, n, n); }
    Expect& req(const QString& endpoint, int min, int max)
    {
        requests.insert(endpoint, {min, max});
        return *this;
    }
    Expect& log(const QString& text, int n = 1) { return log(text, n, n); }
    Expect& log(const QString& text, int min, int max)
    {
        logs.append({text, {min, max}});
        return *this;
    }
    Expect& noLog(const QString& text) { return log(text, 0); }
    // The network layer's line for a failed request to this endpoint.
    Expect& failed(const QString& endpoint, int n = 1) { return log(QStringLiteral("urlerror\n") + endpoint, n); }
    Expect& sent(const QString& endpoint, const QString& key, QStringList values)
    {
        values.sort();
        sentValues.insert(endpoint + QLatin1Char(' ') + key, values);
        return *this;
    }
    Expect& view(int loadingShown, int buyButtonEnabled, int paymentPageShown)
    {
        loading = loadingShown;
        buyEnabled = buyButtonEnabled;
        paymentPage = paymentPageShown;
        return *this;
    }
    Expect& choice(int n)
    {
        versions = n;
        return *this;
    }
    Expect& lookup(int rows)
    {
        lookupRows = rows;
        return *this;
    }
};

} // namespace

Q_DECLARE_METATYPE(Expect)
Q_DECLARE_METATYPE(FaultShop::Fault)

class TestFaultInjection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void faults_data();
    void faults();

private:
    void openWindow(FaultShop& shop, const QString& beaconUrl, bool waitForVersions);
    void closeWindow();
    void waitUntil(qint64 ms);
    void buy();
    void search(const QString& text);
    bool paymentPageShown();
    bool loadingShown();
    static detailform* lookupWindow();
    void check(const Expect& expect, const FaultShop& shop, const LogCapture& log, const char* when);

    std::unique_ptr<MainWindow> window;
    QElapsedTimer sinceOpen;
};

void TestFaultInjection::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestFaultInjection::openWindow(FaultShop& shop, const QString& beaconUrl, bool waitForVersions)
{
    qputenv("VESKARO_API_BASE_URL", shop.apiBaseUrl().toUtf8());
    qputenv("VESKARO_BEACON_URL", beaconUrl.toUtf8());
    qputenv("VESKARO_SUPPORT_CHAT_URL", "https://chat.veskaro.test/support");
    ShopSettings::reload();
    sinceOpen.start();
    window.reset(new MainWindow);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    if (waitForVersions) {
        auto* choice = window->findChild<QComboBox*>(QStringLiteral("comboBox"));
        QVERIFY(QTest::qWaitFor([choice] { return choice->count() > 0; }, 3000));
    }
}

void TestFaultInjection::closeWindow()
{
    window.reset();
    // The lookup window has no parent on purpose; rows must not see each other's.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<detailform*>(widget))
            delete widget;
    }
}

void TestFaultInjection::waitUntil(qint64 ms)
{
    const qint64 left = ms - sinceOpen.elapsed();
    if (left > 0)
        QTest::qWait(int(left));
}

void TestFaultInjection::buy()
{
    auto* field = window->findChild<QLineEdit*>(QStringLiteral("lineEdit"));
    field->clear();
    QTest::keyClicks(field, BuyerMobile);
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("pushButton")), Qt::LeftButton);
}

void TestFaultInjection::search(const QString& text)
{
    if (!lookupWindow())
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("btn_order")), Qt::LeftButton);
    detailform* page = lookupWindow();
    QVERIFY(page);
    auto* field = page->findChild<QLineEdit*>(QStringLiteral("lineEdit_Search"));
    field->clear();
    QTest::keyClicks(field, text);
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("btn_Search")), Qt::LeftButton);
}

bool TestFaultInjection::paymentPageShown()
{
    return window->findChild<QGroupBox*>(QStringLiteral("groupBox_order"))->isVisible()
        && !window->findChild<QGroupBox*>(QStringLiteral("groupBox_index"))->isVisible();
}

bool TestFaultInjection::loadingShown()
{
    auto* label = window->findChild<QLabel*>(QStringLiteral("loadingLabel"));
    return label && label->isVisible();
}

detailform* TestFaultInjection::lookupWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* page = qobject_cast<detailform*>(widget))
            return page;
    }
    return nullptr;
}

void TestFaultInjection::check(const Expect& expect, const FaultShop& shop, const LogCapture& log, const char* when)
{
    const QByteArray at = QByteArray(" (") + when + ")";
    for (const QString& endpoint : Endpoints) {
        const Range range = expect.requests.value(endpoint);
        const int n = shop.requestsTo(serverPath(endpoint)).size();
        QVERIFY2(n >= range.min && n <= range.max,
                 qPrintable(QStringLiteral("%1 received %2 requests, expected %3..%4").arg(endpoint).arg(n).arg(range.min).arg(range.max)
                            + at));
    }
    // Polls follow the 2 s timer only: a failure must not bring the next one forward.
    const QList<FaultShop::Request> polls = shop.requestsTo(serverPath(PayStatus));
    for (int i = 1; i < polls.size(); ++i)
        QVERIFY2(polls[i].atMs - polls[i - 1].atMs > 1500, qPrintable(QStringLiteral("polls %1 ms apart").arg(polls[i].atMs - polls[i - 1].atMs) + at));

    const QStringList lines = log.lines();
    for (const auto& [text, range] : expect.logs) {
        const QStringList parts = text.split(QLatin1Char('\n'));
        const int n = int(std::count_if(lines.cbegin(), lines.cend(), [&parts](const QString& line) {
            return std::all_of(parts.cbegin(), parts.cend(), [&line](const QString& part) { return line.contains(part); });
        }));
        QVERIFY2(n >= range.min && n <= range.max,
                 qPrintable(QStringLiteral("log \"%1\" seen %2 times, expected %3..%4").arg(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '))).arg(n).arg(range.min).arg(range.max)
                            + at));
    }

    for (auto it = expect.sentValues.cbegin(); it != expect.sentValues.cend(); ++it) {
        const QString endpoint = it.key().section(QLatin1Char(' '), 0, 0);
        const QString key = it.key().section(QLatin1Char(' '), 1);
        QStringList values;
        for (const FaultShop::Request& request : shop.requestsTo(serverPath(endpoint)))
            values << QJsonDocument::fromJson(request.body).object().value(key).toVariant().toString();
        values.sort();
        QCOMPARE(values, it.value());
    }

    if (expect.loading >= 0)
        QVERIFY2(loadingShown() == bool(expect.loading), "loading view" + at);
    if (expect.buyEnabled >= 0)
        QVERIFY2(window->findChild<QPushButton*>(QStringLiteral("pushButton"))->isEnabled() == bool(expect.buyEnabled), "buy button" + at);
    if (expect.paymentPage >= 0)
        QVERIFY2(paymentPageShown() == bool(expect.paymentPage), "payment page" + at);

    auto* choice = window->findChild<QComboBox*>(QStringLiteral("comboBox"));
    if (expect.versions >= 0)
        QCOMPARE(choice->count(), expect.versions);
    if (!expect.versionNames.isEmpty()) {
        QStringList names;
        for (int i = 0; i < choice->count(); ++i)
            names << choice->itemText(i);
        QCOMPARE(names, expect.versionNames);
    }

    detailform* page = lookupWindow();
    if (expect.lookupRows == -1)
        QVERIFY2(!page || !page->isVisible(), "lookup window" + at);
    if (expect.lookupRows >= 0) {
        QVERIFY2(page && page->isVisible(), "lookup window" + at);
        auto* table = page->findChild<QTableWidget*>(QStringLiteral("tableWidget"));
        QCOMPARE(table->rowCount(), expect.lookupRows);
        if (!expect.firstLookupOrder.isEmpty())
            QCOMPARE(table->item(0, 0)->text(), expect.firstLookupOrder);
    }
}

void TestFaultInjection::faults_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<Expect>("expect");
    QTest::addColumn<Expect>("midway"); // checked half-way through slow rows only

    const QList<QPair<const char*, Fault>> transport{
        {"connection refused", Fault::Refused}, {"HTTP 404", Fault::Http404}, {"HTTP 500", Fault::Http500},
        {"dropped mid-body", Fault::DropMidBody}};
    const QList<QPair<const char*, Fault>> unreadable{
        {"empty body", Fault::EmptyBody}, {"random bytes", Fault::RandomBytes},
        {"5 MB garbage", Fault::HugeGarbage}, {"nested 10000 deep", Fault::DeepNesting}};
    const auto rows = [](const QString& endpoint, const QList<QPair<const char*, Fault>>& faults,
                         const std::function<Expect(Fault)>& expect) {
        for (const auto& [name, fault] : faults)
            QTest::addRow("%s %s", qPrintable(endpoint), name) << endpoint << fault << expect(fault) << Expect();
    };
    const auto row = [](const QString& endpoint, const char* name, Fault fault, const Expect& expect, const Expect& midway = Expect()) {
        QTest::addRow("%s %s", qPrintable(endpoint), name) << endpoint << fault << expect << midway;
    };

    // "/app/info/": the one request of the start. A failure leaves an empty
    // window and nothing is asked again; a refused port never sees it at all.
    rows(AppInfoPath, transport, [](Fault f) {
        return Expect().req(AppInfoPath, f == Fault::Refused ? 0 : 1).failed(AppInfoPath).noLog(InvalidJson)
            .noLog(QStringLiteral("goods_info count")).choice(0).view(0, 1, 0).lookup(-1);
    });
    rows(AppInfoPath, unreadable, [](Fault) {
        return Expect().req(AppInfoPath, 1).log(InvalidJson).noLog(QStringLiteral("urlerror"))
            .noLog(QStringLiteral("goods_info count")).choice(0).view(0, 1, 0);
    });
    row(AppInfoPath, "5 MB text", Fault::HugeJsonString,
        Expect().req(AppInfoPath, 1).req(VersionInfo, 1).noLog(InvalidJson).log(QStringLiteral("goods_info count: 1")).choice(1));
    // Every list element is applied; a non-object one reads as an application with id 0.
    row(AppInfoPath, "non-object list elements", Fault::NonObjectList,
        Expect().req(AppInfoPath, 1).req(VersionInfo, 6).sent(VersionInfo, QStringLiteral("app_id"), {"0", "0", "0", "0", "0", "7"})
            .log(QStringLiteral("goods_info count"), 6).noLog(InvalidJson).choice(1));

    // "/version/info/": the window keeps no versions and asks nothing more.
    rows(VersionInfo, transport, [](Fault f) {
        return Expect().req(AppInfoPath, 1).req(VersionInfo, f == Fault::Refused ? 0 : 1).failed(VersionInfo)
            .noLog(QStringLiteral("goods_info count")).choice(0).view(0, 1, 0);
    });
    rows(VersionInfo, unreadable, [](Fault) {
        return Expect().req(AppInfoPath, 1).req(VersionInfo, 1).log(InvalidJson).log(QStringLiteral("goods_info count: 0")).choice(0);
    });
    row(VersionInfo, "5 MB text", Fault::HugeJsonString,
        Expect().req(AppInfoPath, 1).req(VersionInfo, 1).noLog(InvalidJson).log(QStringLiteral("goods_info count: 1")).choice(1));
    row(VersionInfo, "non-object list elements", Fault::NonObjectList,
        [] { Expect e = Expect().req(AppInfoPath, 1).req(VersionInfo, 1).log(QStringLiteral("goods_info count: 6")).choice(6);
             e.versionNames = QStringList{QString(), QString(), QString(), QString(), QString(), QStringLiteral("专业版")};
             return e; }());
    // Two applications: the first one's versions come back last and are added last.
    row(VersionInfo, "replies out of order", Fault::OutOfOrder,
        [] { Expect e = Expect().req(AppInfoPath, 1).req(VersionInfo, 2).sent(VersionInfo, QStringLiteral("app_id"), {"7", "8"})
                 .log(QStringLiteral("goods_info count: 1")).log(QStringLiteral("goods_info count: 2")).choice(2);
             e.versionNames = QStringList{QStringLiteral("旗舰版"), QStringLiteral("专业版")};
             return e; }());

    // "/order/wxchat_url/": a failed order reply only ends the loading view.
    // No order number, so no Alipay request and no poll.
    rows(WxChat, transport, [](Fault f) {
        return Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, f == Fault::Refused ? 0 : 1).failed(WxChat)
            .noLog(QStringLiteral("[WX FIRST]")).noLog(QStringLiteral("获取订单号")).view(0, 1, 0);
    });
    // An unreadable reply is an order with an empty number: the page is filled
    // and the Alipay code asked with an empty "order_no"; nothing is polled.
    rows(WxChat, unreadable, [](Fault) {
        return Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 1).req(AliUrl, 1).sent(AliUrl, QStringLiteral("order_no"), {""})
            .log(InvalidJson).log(QStringLiteral("[WX FIRST] order_no = \"\"")).noLog(QStringLiteral("获取订单号")).view(0, 1, 1);
    });
    row(WxChat, "5 MB text", Fault::HugeJsonString,
        Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 1).req(AliUrl, 1).req(PayStatus, 0, 1)
            .sent(AliUrl, QStringLiteral("order_no"), {"VK-1"}).noLog(InvalidJson).view(0, 1, 1));
    // Slower than three poll intervals: the loading view waits, nothing is sent again.
    row(WxChat, "7 s reply", Fault::Slow,
        Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 1).req(AliUrl, 1).req(PayStatus, 0, 1)
            .sent(AliUrl, QStringLiteral("order_no"), {"VK-1"}).noLog(QStringLiteral("urlerror")).view(0, 1, 1),
        Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 1).noLog(QStringLiteral("[WX FIRST]")).view(1, 0, 0));

    // "/order/ali_url/": the order is kept and polled, the page never shows.
    rows(AliUrl, transport, [](Fault f) {
        Expect e = Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 1).req(AliUrl, f == Fault::Refused ? 0 : 1)
            .failed(AliUrl).log(QStringLiteral("获取订单号: \"VK-1\"")).noLog(Success).view(0, 1, 0);
        if (f == Fault::Refused)
            e.failed(PayStatus); // the listener is gone for the poll as well
        else
            e.req(PayStatus, 1).sent(PayStatus, QStringLiteral("order_no"), {"VK-1"});
        return e;
    });
    rows(AliUrl, unreadable, [](Fault) {
        return Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 1).req(AliUrl, 1).req(PayStatus, 1)
            .sent(PayStatus, QStringLiteral("order_no"), {"VK-1"}).log(InvalidJson).view(0, 1, 1);
    });
    row(AliUrl, "5 MB text", Fault::HugeJsonString,
        Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 1).req(AliUrl, 1).req(PayStatus, 0, 1).noLog(InvalidJson).view(0, 1, 1));

    // "/order/pay_status/": a failed or unreadable poll changes nothing on the
    // page; no beacon, no completion.
    rows(PayStatus, transport, [](Fault f) {
        return Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 1).req(AliUrl, 1).req(PayStatus, f == Fault::Refused ? 0 : 1)
            .failed(PayStatus).noLog(Success).view(0, 1, 1).lookup(-1);
    });
    rows(PayStatus, unreadable, [](Fault) {
        return Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 1).req(AliUrl, 1).req(PayStatus, 1)
            .log(InvalidJson).noLog(Success).view(0, 1, 1).lookup(-1);
    });
    row(PayStatus, "5 MB text", Fault::HugeJsonString,
        Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 1).req(AliUrl, 1).req(PayStatus, 1).req(Beacon, 1)
            .log(Success).noLog(InvalidJson).view(0, 1, 0).lookup(1));
    // Four polls are in flight before the first answer: one completion, one
    // beacon, the three later "paid" answers ignored.
    row(PayStatus, "7 s reply", Fault::Slow,
        Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 1).req(AliUrl, 1).req(PayStatus, 4).req(Beacon, 1)
            .log(Success).log(Ignored, 3).view(0, 1, 0).lookup(1),
        Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 1).req(AliUrl, 1).req(PayStatus, 2).noLog(Success).view(0, 1, 1).lookup(-1));
    // The second poll's "paid" overtakes the first poll's "unpaid".
    row(PayStatus, "replies out of order", Fault::OutOfOrder,
        Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 1).req(AliUrl, 1).req(PayStatus, 2).req(Beacon, 1)
            .log(Success).noLog(Ignored).view(0, 1, 0).lookup(1));
    // "Paid" for an order the buyer has since replaced completes nothing.
    row(PayStatus, "late paid reply for a replaced order", Fault::LateStatus,
        Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 2).req(AliUrl, 2).req(PayStatus, 2)
            .sent(PayStatus, QStringLiteral("order_no"), {"VK-1", "VK-2"}).log(Ignored).noLog(Success).view(0, 1, 1).lookup(-1));
    row(PayStatus, "duplicated paid replies", Fault::DuplicateStatus,
        Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 1).req(AliUrl, 1).req(PayStatus, 2).req(Beacon, 1)
            .log(Success).log(Ignored).view(0, 1, 0).lookup(1));

    // "/order/mobile/": the table stays empty; the purchase side is untouched.
    rows(Mobile, transport, [](Fault f) {
        return Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(Mobile, f == Fault::Refused ? 0 : 1).failed(Mobile).view(0, 1, 0).lookup(0);
    });
    rows(Mobile, unreadable, [](Fault) {
        return Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(Mobile, 1).log(InvalidJson).view(0, 1, 0).lookup(0);
    });
    row(Mobile, "5 MB text", Fault::HugeJsonString,
        Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(Mobile, 1).noLog(InvalidJson).lookup(1));
    // Non-objects read as entries without keys: unpaid rows with empty texts.
    row(Mobile, "non-object list elements", Fault::NonObjectList,
        Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(Mobile, 1).noLog(InvalidJson).lookup(6));
    // Replies are shown as they arrive: the first search's late answer is the one left.
    row(Mobile, "replies out of order", Fault::OutOfOrder,
        [] { Expect e = Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(Mobile, 2).sent(Mobile, QStringLiteral("mobile"), {"1111", "22222"}).lookup(1);
             e.firstLookupOrder = QStringLiteral("1111-1");
             return e; }());

    // Beacon: whatever becomes of it, the purchase is complete, the beacon is
    // sent exactly once and never again.
    rows(Beacon, transport, [](Fault f) {
        return Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 1).req(AliUrl, 1).req(PayStatus, 1).req(Beacon, f == Fault::Refused ? 0 : 1)
            .failed(Beacon).log(Success).noLog(InvalidJson).view(0, 1, 0).lookup(1);
    });
    rows(Beacon, unreadable, [](Fault) {
        return Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 1).req(AliUrl, 1).req(PayStatus, 1).req(Beacon, 1)
            .log(InvalidJson).log(Success).view(0, 1, 0).lookup(1);
    });
    row(Beacon, "5 MB text", Fault::HugeJsonString,
        Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 1).req(AliUrl, 1).req(PayStatus, 1).req(Beacon, 1)
            .noLog(InvalidJson).noLog(QStringLiteral("错误信息")).log(Success).view(0, 1, 0).lookup(1));
}

void TestFaultInjection::faults()
{
    QFETCH(QString, endpoint);
    QFETCH(Fault, fault);
    QFETCH(Expect, expect);
    QFETCH(Expect, midway);

    LogCapture log;
    FaultShop shop;
    QString beaconUrl = shop.beaconUrl();
    shop.setFault(serverPath(endpoint), fault);

    // A refused request meets a port nobody listens on any more: the shop
    // stops listening right after the request that comes before it.
    if (fault == Fault::Refused) {
        const QMap<QString, QString> before{{VersionInfo, AppInfoPath}, {WxChat, VersionInfo}, {AliUrl, WxChat},
                                            {PayStatus, AliUrl}, {Mobile, VersionInfo}};
        if (endpoint == AppInfoPath)
            shop.closeNow();
        else if (endpoint == Beacon)
            beaconUrl = QStringLiteral("http://127.0.0.1:%1/hc").arg(FaultShop::closedPort());
        else
            shop.closeAfter(serverPath(before.value(endpoint)));
    }
    const bool pays = endpoint == Beacon
        || (endpoint == PayStatus && (fault == Fault::HugeJsonString || fault == Fault::Slow));
    if (pays)
        shop.payEverything();

    const bool ordering = endpoint == WxChat || endpoint == AliUrl || endpoint == PayStatus || endpoint == Beacon;
    openWindow(shop, beaconUrl, endpoint != AppInfoPath && endpoint != VersionInfo);
    if (QTest::currentTestFailed())
        return;

    // Times are counted from the window's construction, which starts the 2 s poll timer.
    qint64 settleAt = 1000;
    qint64 midwayAt = -1;
    if (endpoint == VersionInfo && fault == Fault::OutOfOrder)
        settleAt = 2300;
    if (ordering) {
        buy();
        settleAt = endpoint == WxChat ? 2500 : 2900;
    }
    if (endpoint == WxChat && fault == Fault::Slow) {
        midwayAt = 4000;
        settleAt = 9500;
    }
    if (endpoint == PayStatus) {
        switch (fault) {
        case Fault::Slow: midwayAt = 5000; settleAt = 15800; break;
        case Fault::OutOfOrder: settleAt = 5600; break;
        case Fault::DuplicateStatus: settleAt = 7200; break;
        case Fault::LateStatus:
            // While the first poll's late "paid" is on its way the buyer goes
            // back and orders again.
            QVERIFY(QTest::qWaitFor([&] { return paymentPageShown(); }, 2000));
            QVERIFY(QTest::qWaitFor([&] { return shop.requestsTo(serverPath(PayStatus)).size() == 1; }, 3000));
            QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("btn_return")), Qt::LeftButton);
            buy();
            QVERIFY(QTest::qWaitFor([&] { return paymentPageShown(); }, 1000));
            settleAt = 5800;
            break;
        default: break;
        }
    }
    if (endpoint == Mobile) {
        if (fault == Fault::OutOfOrder) {
            search(QStringLiteral("1111"));
            QVERIFY(QTest::qWaitFor([&] { return shop.requestsTo(serverPath(Mobile)).size() == 1; }, 1000));
            search(QStringLiteral("22222"));
            settleAt = sinceOpen.elapsed() + 2000;
        } else {
            search(BuyerMobile);
            settleAt = sinceOpen.elapsed() + 700;
        }
    }

    if (midwayAt > 0) {
        waitUntil(midwayAt);
        check(midway, shop, log, "midway");
        if (QTest::currentTestFailed())
            return closeWindow();
    }
    waitUntil(settleAt);
    check(expect, shop, log, "at the end");
    closeWindow();
}

QTEST_MAIN(TestFaultInjection)
#include "tst_faultinjection.moc"
