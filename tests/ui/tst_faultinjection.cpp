// The store front against a shop that fails in every way a network can fail.
// Each row says, on its own, what the shop does (Shop), what the buyer does
// (Steps) and what must follow (Expect): what the window shows, what it logs and
// exactly which requests it sends.
//
// No row looks at the clock. Each waits for events: a request reaching the shop,
// a log line, a widget state, the window's own poll timer ticking. To keep the
// table short the window's poll timer is set to tick every TickMs once its
// default (2000 ms, repeating, running) has been checked; what depends on the
// poll is counted in ticks. A row ends once its outcome is there and stays so
// across QuietTicks more ticks: no retry, no second completion, no stray request.
//
// The rows are grouped by endpoint into test functions, which CTest runs as
// separate entries side by side.
#include "support/PollTicks.h"

#include "api/ShopSettings.h"
#include "net/PictureReader.h"
#include "support/FakeShopServer.h"
#include "support/HostilePictures.h"
#include "support/PeakMemory.h"
#include "support/ShopReplies.h"
#include "support/TestHelpers.h"
#include "support/WindowDriver.h"
#include "ui/MainWindow.h"
#include "ui/detailform.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <mutex>

using Fault = FakeShopServer::Fault;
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
const QString PollLine = QStringLiteral("[INFO]获取订单号:");
const QString AliShown = QStringLiteral("[DEBUG] update interface end");
const QString OrderLine = QStringLiteral("[WX FIRST]");
const QString VersionCount = QStringLiteral("goods_info count");
// A reply whose envelope says it failed: its "msg" is logged.
const QString FailedLine = QStringLiteral("[ERROR] 错误信息: \"服务维护中\"");
const QString PictureRefused = QStringLiteral("[WARNING] picture too large:");

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif
#else
constexpr bool Sanitized = false;
#endif

constexpr int DefaultPollIntervalMs = 2000;
// Under AddressSanitizer a 5 MB reply to every poll takes some 400 ms to handle;
// ticks must leave time for it, or replies pile up and a row never settles.
constexpr int TickMs = Sanitized ? 1000 : 300;
constexpr int QuietTicks = 3;
// A late reply is held across this many ticks: slower than three poll intervals.
constexpr int LateTicks = 3;
// Only a bound for a row that goes wrong; a passing row waits for events.
constexpr int ReachMs = 30000;

// Rows with a hostile reply: the window may grow by the one picture the decoding
// bound allows plus what a window costs the first time it shows (fonts, style,
// the network layer's buffers); one decoded picture bomb alone is 256 MB.
// (A decoded bomb also writes a log line the rows count, so a sanitizer build,
// whose allowance covers one bomb, still catches it.)
constexpr qint64 HostileGrowthBytes =
    PictureReader::MaxDecodedBytes + 96LL * 1024 * 1024 + PeakMemory::SanitizerAllowance;
// The window answers input within a second, whatever the reply. Under
// AddressSanitizer (with the full malloc stacks the suite runs it with) merely
// parsing a 5 MB reply takes longer than that, before any bound applies (1.5 s
// on a quiet machine, 3.2 s on a busy one); there the bound only catches a
// hang, at ten seconds.
constexpr int HostileStallMs = Sanitized ? 10000 : 1000;

QString serverPath(const QString& endpoint)
{
    return endpoint == Beacon ? endpoint : Api + endpoint;
}

// ---------------------------------------------------------------------------
// What the shop does.

// What the scripted shop puts into its reply to one endpoint.
enum class Content {
    Normal,
    HugeText,      // a valid envelope carrying a 5 MB text in a field the window keeps
    NonObjectList, // "list" holding numbers, texts, null, true, arrays and one real entry
    PictureBomb,   // every picture in it (product pictures, QR codes) a PNG of 8000 x 8000 (256 MB decoded)
    HugeShownText  // a 5 MB text of words in a field the window lays out
};

// Which replies of the faulty endpoint are held back until the row lets them go.
enum class Hold {
    None,
    First,             // the first reply
    EveryPaid,         // every "paid" reply
    EachPaidUntilNext, // each "paid" reply until the next request to the endpoint came in
    FirstApplication   // "/version/info/" for application 7 (the shop then lists two applications)
};

struct Shop
{
    QString endpoint; // the endpoint the row is about
    Fault fault = Fault::None;
    Content content = Content::Normal;
    Hold hold = Hold::None;
    bool firstPollPaid = false; // before the row pays (the payNow step); from then on every poll is

    bool refused = false; // nothing listens when the request to endpoint is made

    Shop& failing(Fault f)
    {
        fault = f;
        return *this;
    }
    Shop& sending(Content c)
    {
        content = c;
        return *this;
    }
    Shop& holding(Hold h)
    {
        hold = h;
        return *this;
    }
    Shop& payingFirstPoll()
    {
        firstPollPaid = true;
        return *this;
    }
    Shop& refusing()
    {
        refused = true;
        return *this;
    }
};

Shop at(const QString& endpoint)
{
    Shop shop;
    shop.endpoint = endpoint;
    return shop;
}

// ---------------------------------------------------------------------------
// What the buyer does, step by step; each step waits for its event.

struct Expect;

struct Step
{
    enum Kind {
        Buy,         // types the mobile number and presses "立即激活"
        Search,      // opens the order window if needed and searches text
        Click,       // presses the button named text
        UntilHeld,   // the shop holds n replies
        StillHeld,   // the shop holds n replies right now
        UntilLogged, // text logged n times
        UntilPage,   // the payment page shown (n = 1) or not (n = 0)
        UntilRows,   // the order window lists n rows
        PayNow,      // every poll from now on reads as paid
        PauseTicks,  // the poll timer stops until ResumeTicks
        ResumeTicks,
        Watch,  // across n ticks the window keeps to the midway expectation, the held reply still held
        Release // the shop lets its held replies go
    };
    Kind kind = Buy;
    QString text;
    int n = 0;
    std::shared_ptr<Expect> midway;
};

Step buy()
{
    return {Step::Buy, {}, 0, {}};
}
Step search(const QString& text)
{
    return {Step::Search, text, 0, {}};
}
Step click(const QString& button)
{
    return {Step::Click, button, 0, {}};
}
Step untilHeld(int n)
{
    return {Step::UntilHeld, {}, n, {}};
}
Step stillHeld(int n)
{
    return {Step::StillHeld, {}, n, {}};
}
Step untilLogged(const QString& text, int n = 1)
{
    return {Step::UntilLogged, text, n, {}};
}
Step untilPaymentPage(bool shown = true)
{
    return {Step::UntilPage, {}, shown ? 1 : 0, {}};
}
Step untilRows(int n)
{
    return {Step::UntilRows, {}, n, {}};
}
Step release()
{
    return {Step::Release, {}, 0, {}};
}
Step payNow()
{
    return {Step::PayNow, {}, 0, {}};
}
Step pauseTicks()
{
    return {Step::PauseTicks, {}, 0, {}};
}
Step resumeTicks()
{
    return {Step::ResumeTicks, {}, 0, {}};
}
Step watchTicks(int n, const Expect& midway);

using Steps = QList<Step>;

// ---------------------------------------------------------------------------
// What must follow.

// A count the row allows. perPoll: the bounds are added to the number of polls
// the window sent, so counts that follow the poll ticks stay exact; perPaid: to
// the number of "paid" answers the shop gave.
struct Range
{
    int min = 0;
    int max = 0;
    bool perPoll = false;
    bool perPaid = false;

    // A count below zero is none.
    int low(int polls, int paid) const
    {
        return perPoll ? std::max(0, polls + min) : perPaid ? std::max(0, paid + min) : min;
    }
    int high(int polls, int paid) const
    {
        return perPoll ? std::max(0, polls + max) : perPaid ? std::max(0, paid + max) : max;
    }
    bool moving() const { return perPoll || perPaid; }
};

// Every endpoint not named in requests must have received nothing at all: that
// is how a retry or a stray request fails a row. Polls are checked on their own
// as well: every tick while an order is held sends exactly one, the first thing
// it does, and no poll is sent outside a tick.
struct Expect
{
    Range polls;              // number of polls sent; none unless a row says so
    QStringList polledOrders; // order numbers polled, distinct, sorted
    QMap<QString, Range> requests;
    QList<QPair<QString, Range>> logs;
    QMap<QString, QStringList> sentValues; // "endpoint key" -> values sent, sorted
    QStringList versionNames;              // empty: not checked
    QString firstLookupOrder;              // empty: not checked
    int loading = -1;                      // -1: not checked
    int buyEnabled = -1;
    int paymentPage = -1;
    int versions = -1;
    int lookupRows = -2;        // -1: no lookup window; -2: not checked
    qint64 maxGrowthBytes = -1; // peak memory growth over the row; -1: not checked
    int maxStallMs = -1;        // longest the event loop may be busy at once; -1: not checked

    // The window's start: the catalogue and its versions asked once each.
    static Expect started() { return Expect().req(AppInfoPath, 1).req(VersionInfo, 1); }
    // A bought order: created, its Alipay code asked.
    static Expect ordered() { return started().req(WxChat, 1).req(AliUrl, 1); }

    // Polled at least atLeast times, these orders, one request per poll.
    Expect& polling(int atLeast, QStringList orders)
    {
        return polled(atLeast, std::move(orders)).reqPerPoll(PayStatus);
    }
    Expect& polled(int atLeast, QStringList orders)
    {
        polls = {atLeast, INT_MAX};
        orders.sort();
        polledOrders = orders;
        return *this;
    }
    // One request per poll, plus offset.
    Expect& reqPerPoll(const QString& endpoint, int offset = 0)
    {
        requests.insert(endpoint, {offset, offset, true});
        return *this;
    }
    Expect& logPerPoll(const QString& text, int offset = 0)
    {
        logs.append({text, {offset, offset, true}});
        return *this;
    }
    Expect& logPerPaid(const QString& text, int offset)
    {
        logs.append({text, {offset, offset, false, true}});
        return *this;
    }
    Expect& failedPerPoll(const QString& endpoint) { return logPerPoll(QStringLiteral("urlerror\n") + endpoint); }
    Expect& req(const QString& endpoint, int n)
    {
        requests.insert(endpoint, {n, n});
        return *this;
    }
    Expect& log(const QString& text, int n = 1)
    {
        logs.append({text, {n, n}});
        return *this;
    }
    Expect& noLog(const QString& text) { return log(text, 0); }
    // The network layer's line for a failed request to this endpoint.
    Expect& failed(const QString& endpoint) { return log(QStringLiteral("urlerror\n") + endpoint); }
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
    Expect& choice(int n, QStringList names = {})
    {
        versions = n;
        versionNames = std::move(names);
        return *this;
    }
    Expect& lookup(int rows, const QString& firstOrder = {})
    {
        lookupRows = rows;
        firstLookupOrder = firstOrder;
        return *this;
    }
    // The row's hostile reply may cost no more memory than this, and the
    // window must keep answering input within stallMs all the while.
    Expect& bounded(qint64 growthBytes = HostileGrowthBytes, int stallMs = HostileStallMs)
    {
        maxGrowthBytes = growthBytes;
        maxStallMs = stallMs;
        return *this;
    }
};

Step watchTicks(int n, const Expect& midway)
{
    return {Step::Watch, {}, n, std::make_shared<Expect>(midway)};
}

// Measures the longest gap between ticks of a short timer: the longest time the
// window could not have answered a key or a click.
class StallWatch
{
public:
    StallWatch()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] { longest = std::max(longest, sinceLast.restart()); });
        sinceLast.start();
        timer.start();
    }
    qint64 longestMs()
    {
        // A stall still going on counts as well.
        return std::max(longest, sinceLast.elapsed());
    }

private:
    QTimer timer;
    QElapsedTimer sinceLast;
    qint64 longest = 0;
};

// ---------------------------------------------------------------------------
// The scripted shop: one application (two when the row reorders its versions),
// one version, orders numbered VK-1, VK-2, ...

const QString& bombUrl()
{
    static const QString url = QStringLiteral("data:image/png;base64,")
        + QString::fromLatin1(HostilePictures::pngBomb(QSize(8000, 8000)).toBase64());
    return url;
}

QString hugeWords()
{
    const QString word = QStringLiteral("Veskaro 安装 ");
    return word.repeated(FakeShopServer::HugeBytes / word.size());
}

QJsonArray withNonObjects(const QJsonObject& real)
{
    return QJsonArray{1, QStringLiteral("x"), QJsonValue(QJsonValue::Null), true, QJsonArray{}, real};
}

class ScriptedShop
{
public:
    explicit ScriptedShop(const Shop& plan)
        : plan(plan)
        , picture(TestHelpers::pngDataUrl(QSize(120, 60)))
    {
    }

    // The server must go before the script: its handlers call into it.
    void answerOn(FakeShopServer& server)
    {
        for (const QString& endpoint : Endpoints) {
            server.setHandler(serverPath(endpoint), [this, endpoint](const FakeShopServer::Request& request) {
                FakeShopServer::Reply reply;
                reply.body = this->reply(endpoint, QJsonDocument::fromJson(request.body).object());
                return reply;
            });
        }
    }

    void payNow()
    {
        std::lock_guard<std::mutex> lock(mutex);
        everyOrderPaid = true;
    }
    int paidAnswersGiven()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return paidAnswers;
    }
    static bool isPaidAnswer(const FakeShopServer::Reply& reply)
    {
        return QJsonDocument::fromJson(reply.body)
                   .object()
                   .value(QStringLiteral("data"))
                   .toObject()
                   .value(QStringLiteral("status"))
                   .toInt()
            == 2;
    }

private:
    Content contentOf(const QString& endpoint) const
    {
        return endpoint == plan.endpoint ? plan.content : Content::Normal;
    }

    QByteArray reply(const QString& endpoint, const QJsonObject& asked)
    {
        using namespace ShopReplies;
        const Content content = contentOf(endpoint);
        const QString huge(FakeShopServer::HugeBytes, QLatin1Char('A'));
        const QString pictureUrl = content == Content::PictureBomb ? bombUrl() : picture;
        if (endpoint == AppInfoPath) {
            QJsonObject entry = app(7, pictureUrl);
            if (content == Content::HugeText)
                entry.insert(QStringLiteral("app_name"), huge); // kept, never laid out
            if (content == Content::HugeShownText)
                entry.insert(QStringLiteral("interview"), hugeWords());
            QJsonArray list = content == Content::NonObjectList ? withNonObjects(entry) : QJsonArray{entry};
            // Two applications make two "/version/info/" requests that can overtake each other.
            if (plan.hold == Hold::FirstApplication)
                list.append(app(8, pictureUrl));
            return listReply(list);
        }
        if (endpoint == VersionInfo) {
            const int appId = asked.value(QStringLiteral("app_id")).toInt();
            QString name = QStringLiteral("专业版");
            if (content == Content::HugeText)
                name = huge;
            if (content == Content::HugeShownText)
                name = hugeWords();
            if (content == Content::NonObjectList)
                return listReply(withNonObjects(version(5, name, QStringLiteral("199.00"))));
            if (appId == 7)
                return listReply({version(5, name, QStringLiteral("199.00"))});
            if (appId == 8)
                return listReply({version(6, QStringLiteral("旗舰版"), QStringLiteral("299.00"))});
            return listReply({});
        }
        if (endpoint == WxChat) {
            QString number = asked.value(QStringLiteral("order_no")).toString();
            if (!asked.contains(QStringLiteral("order_no"))) {
                std::lock_guard<std::mutex> lock(mutex);
                number = QStringLiteral("VK-%1").arg(nextOrder++);
            }
            return envelope(order(number, false, content == Content::HugeText ? huge : pictureUrl));
        }
        if (endpoint == AliUrl)
            return envelope(qrCode(content == Content::HugeText ? huge : pictureUrl));
        if (endpoint == PayStatus) {
            bool paid = false;
            {
                std::lock_guard<std::mutex> lock(mutex);
                paid = everyOrderPaid || (plan.firstPollPaid && ++polls == 1);
                paidAnswers += paid ? 1 : 0;
            }
            QJsonObject data = payStatus(paid ? 2 : 1);
            if (content == Content::HugeText)
                data.insert(QStringLiteral("note"), huge);
            return envelope(data);
        }
        if (endpoint == Mobile) {
            const QString mobile = asked.value(QStringLiteral("mobile")).toString();
            QJsonArray list;
            // An even-length search text finds one order, an odd-length one two, so two searches can be told apart.
            const int orders = mobile.size() % 2 == 0 ? 1 : 2;
            for (int i = 1; i <= orders; ++i) {
                QJsonObject entry = lookupEntry(QStringLiteral("%1-%2").arg(mobile).arg(i), mobile);
                if (content == Content::HugeShownText)
                    entry.insert(QStringLiteral("version"), hugeWords());
                if (content == Content::HugeText)
                    entry.insert(QStringLiteral("download_link"), huge);
                list.append(entry);
            }
            if (content == Content::HugeText)
                list = QJsonArray{list.first()};
            if (content == Content::NonObjectList)
                list = withNonObjects(lookupEntry(mobile + QStringLiteral("-1"), mobile));
            return listReply(list);
        }
        // The beacon's reply is not read; a 5 MB one still must not hurt.
        return envelope(content == Content::HugeText ? QJsonObject{{QStringLiteral("padding"), huge}} : QJsonObject{});
    }

    const Shop plan;
    const QString picture;
    std::mutex mutex;
    int nextOrder = 1;
    int polls = 0;
    int paidAnswers = 0;
    bool everyOrderPaid = false;
};

} // namespace

Q_DECLARE_METATYPE(Shop)
Q_DECLARE_METATYPE(Steps)
Q_DECLARE_METATYPE(Expect)

class tst_FaultInjection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void defaultPollInterval();
    void appInfo_data();
    void appInfo() { runRow(); }
    void versionInfo_data();
    void versionInfo() { runRow(); }
    void orderCreation_data();
    void orderCreation() { runRow(); }
    void alipayCode_data();
    void alipayCode() { runRow(); }
    void payStatus_data();
    void payStatus() { runRow(); }
    void orderLookup_data();
    void orderLookup() { runRow(); }
    void beacon_data();
    void beacon() { runRow(); }
    void hostileContent_data();
    void hostileContent() { runRow(); }

private:
    // Bounds: only what can never come right again once wrong (a count past
    // its maximum, a poll out of step), safe to check at any moment.
    // State: Bounds plus what the window shows and the fixed counts.
    // Full: everything, once the row has settled.
    enum class Scope { Bounds, State, Full };

    static void columns();
    static void addRow(const QString& name, const Shop& shop, const Steps& steps, const Expect& expect);
    // One row per transport failure but a refused connection (which has rows
    // of its own, since nothing reaches the shop): the same outcome for each.
    static void transportRows(const Shop& shop, const Steps& steps, const Expect& expect);
    // One row per unreadable body: the same outcome for each.
    static void unreadableRows(const Shop& shop, const Steps& steps, const Expect& expect);

    void runRow();
    void openWindow(FakeShopServer& shop, const QString& beaconUrl, const LogCapture& log);
    void closeWindow();
    void runStep(const Step& step, FakeShopServer& shop, ScriptedShop& script, const LogCapture& log);
    QStringList problems(const Expect& expect, const FakeShopServer& shop, ScriptedShop& script, const LogCapture& log,
                         Scope scope);
    QStringList pollProblems(const QStringList& lines);
    void settle(const Expect& expect, const FakeShopServer& shop, ScriptedShop& script, const LogCapture& log);
    bool waitTicks(int n, const std::function<bool()>& stopEarly = {});

    std::unique_ptr<MainWindow> window;
    std::unique_ptr<WindowDriver> driver;
    std::unique_ptr<PollTicks> ticks;
};

void tst_FaultInjection::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
}

// ---------------------------------------------------------------------------
// The rows.

void tst_FaultInjection::columns()
{
    QTest::addColumn<Shop>("shop");
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<Expect>("expect");
}

void tst_FaultInjection::addRow(const QString& name, const Shop& shop, const Steps& steps, const Expect& expect)
{
    QTest::addRow("%s %s", qPrintable(shop.endpoint), qPrintable(name)) << shop << steps << expect;
}

void tst_FaultInjection::transportRows(const Shop& shop, const Steps& steps, const Expect& expect)
{
    addRow(QStringLiteral("HTTP 404"), Shop(shop).failing(Fault::Http404), steps, expect);
    addRow(QStringLiteral("HTTP 500"), Shop(shop).failing(Fault::Http500), steps, expect);
    addRow(QStringLiteral("dropped mid-body"), Shop(shop).failing(Fault::CutMidBody), steps, expect);
    // Cut off by the client's reply bound, within the memory bound.
    addRow(QStringLiteral("48 MB body"), Shop(shop).failing(Fault::OversizedBody), steps, Expect(expect).bounded());
}

void tst_FaultInjection::unreadableRows(const Shop& shop, const Steps& steps, const Expect& expect)
{
    addRow(QStringLiteral("empty body"), Shop(shop).failing(Fault::EmptyBody), steps, expect);
    addRow(QStringLiteral("random bytes"), Shop(shop).failing(Fault::RandomBytes), steps, expect);
    addRow(QStringLiteral("5 MB garbage"), Shop(shop).failing(Fault::HugeGarbage), steps, expect);
    addRow(QStringLiteral("nested 10000 deep"), Shop(shop).failing(Fault::DeepNesting), steps, expect);
}

// The default the rows shorten: openWindow finds 2000 ms, repeating, running;
// put back, the timer ticks every 2000 ms.
void tst_FaultInjection::defaultPollInterval()
{
    FakeShopServer shop;
    LogCapture log;
    const auto whenDone = qScopeGuard([this] { closeWindow(); });
    openWindow(shop, shop.beaconUrl(), log);
    if (QTest::currentTestFailed())
        return;
    ticks->timer()->setInterval(DefaultPollIntervalMs); // restarts it
    const qint64 restartedAt = ticks->nowMs();
    const int before = ticks->count();
    QVERIFY(waitTicks(2));
    const QList<PollTicks::Tick> seen = ticks->ticks().mid(before);
    QCOMPARE(seen.size(), 2);
    // A coarse timer may fire up to 5 % of its interval early (each tick due
    // an interval after the last one was due), plus a millisecond of clock
    // rounding. Measured from the restart, not tick to tick: a tick handled
    // late on a busy machine does not move the next one.
    const int earlyMs = DefaultPollIntervalMs / 20 + 1;
    for (int i = 0; i < seen.size(); ++i) {
        QCOMPARE(seen[i].intervalMs, DefaultPollIntervalMs);
        QVERIFY(!seen[i].singleShot);
        const qint64 at = seen[i].atMs - restartedAt;
        QVERIFY2(at >= (i + 1) * (DefaultPollIntervalMs - earlyMs),
                 qPrintable(QStringLiteral("tick %1 after %2 ms").arg(i + 1).arg(at)));
    }
}

// "/app/info/": the one request of the start. A failure leaves an empty window
// and nothing is asked again.
void tst_FaultInjection::appInfo_data()
{
    columns();
    const Steps none;
    addRow(QStringLiteral("connection refused"), at(AppInfoPath).refusing(), none,
           Expect()
               .req(AppInfoPath, 0)
               .failed(AppInfoPath)
               .noLog(InvalidJson)
               .noLog(VersionCount)
               .choice(0)
               .view(0, 1, 0)
               .lookup(-1));
    transportRows(at(AppInfoPath), none,
                  Expect()
                      .req(AppInfoPath, 1)
                      .failed(AppInfoPath)
                      .noLog(InvalidJson)
                      .noLog(VersionCount)
                      .choice(0)
                      .view(0, 1, 0)
                      .lookup(-1));
    unreadableRows(at(AppInfoPath), none,
                   Expect()
                       .req(AppInfoPath, 1)
                       .log(InvalidJson)
                       .noLog(QStringLiteral("urlerror"))
                       .noLog(VersionCount)
                       .choice(0)
                       .view(0, 1, 0));
    addRow(QStringLiteral("failed envelope"), at(AppInfoPath).failing(Fault::FailedEnvelope), none,
           Expect().req(AppInfoPath, 1).log(FailedLine).noLog(VersionCount).choice(0).view(0, 1, 0));
    addRow(QStringLiteral("5 MB text"), at(AppInfoPath).sending(Content::HugeText), none,
           Expect::started().noLog(InvalidJson).log(QStringLiteral("goods_info count: 1")).choice(1));
    // Every list element is applied; a non-object one reads as an application with id 0.
    addRow(QStringLiteral("non-object list elements"), at(AppInfoPath).sending(Content::NonObjectList), none,
           Expect()
               .req(AppInfoPath, 1)
               .req(VersionInfo, 6)
               .sent(VersionInfo, QStringLiteral("app_id"), {"0", "0", "0", "0", "0", "7"})
               .log(VersionCount, 6)
               .noLog(InvalidJson)
               .choice(1));
}

// "/version/info/": the window keeps no versions and asks nothing more.
void tst_FaultInjection::versionInfo_data()
{
    columns();
    const Steps none;
    addRow(QStringLiteral("connection refused"), at(VersionInfo).refusing(), none,
           Expect()
               .req(AppInfoPath, 1)
               .req(VersionInfo, 0)
               .failed(VersionInfo)
               .noLog(VersionCount)
               .choice(0)
               .view(0, 1, 0));
    transportRows(at(VersionInfo), none,
                  Expect::started().failed(VersionInfo).noLog(VersionCount).choice(0).view(0, 1, 0));
    unreadableRows(at(VersionInfo), none,
                   Expect::started().log(InvalidJson).log(QStringLiteral("goods_info count: 0")).choice(0));
    addRow(QStringLiteral("failed envelope"), at(VersionInfo).failing(Fault::FailedEnvelope), none,
           Expect::started().log(FailedLine).log(QStringLiteral("goods_info count: 0")).choice(0));
    addRow(QStringLiteral("5 MB text"), at(VersionInfo).sending(Content::HugeText), none,
           Expect::started().noLog(InvalidJson).log(QStringLiteral("goods_info count: 1")).choice(1));
    addRow(QStringLiteral("non-object list elements"), at(VersionInfo).sending(Content::NonObjectList), none,
           Expect::started()
               .log(QStringLiteral("goods_info count: 6"))
               .choice(6, {QString(), QString(), QString(), QString(), QString(), QStringLiteral("专业版")}));
    // Two applications: the first one's versions come back last and are added last.
    addRow(QStringLiteral("replies out of order"), at(VersionInfo).holding(Hold::FirstApplication),
           {untilLogged(QStringLiteral("goods_info count: 1")), untilHeld(1), release()},
           Expect()
               .req(AppInfoPath, 1)
               .req(VersionInfo, 2)
               .sent(VersionInfo, QStringLiteral("app_id"), {"7", "8"})
               .log(QStringLiteral("goods_info count: 1"))
               .log(QStringLiteral("goods_info count: 2"))
               .choice(2, {QStringLiteral("旗舰版"), QStringLiteral("专业版")}));
}

// "/order/wxchat_url/": a failed order reply only ends the loading view. No
// order number, so no Alipay request and no poll.
void tst_FaultInjection::orderCreation_data()
{
    columns();
    const Expect failed = Expect::started().failed(WxChat).noLog(OrderLine).noLog(PollLine).view(0, 1, 0);
    addRow(QStringLiteral("connection refused"), at(WxChat).refusing(), {buy()}, Expect(failed).req(WxChat, 0));
    transportRows(at(WxChat), {buy()}, Expect(failed).req(WxChat, 1));
    // An unreadable reply is an order with an empty number: the page is filled
    // and the Alipay code asked with an empty "order_no"; nothing is polled.
    unreadableRows(at(WxChat), {buy()},
                   Expect::ordered()
                       .sent(AliUrl, QStringLiteral("order_no"), {""})
                       .log(InvalidJson)
                       .log(QStringLiteral("[WX FIRST] order_no = \"\""))
                       .noLog(PollLine)
                       .view(0, 1, 1));
    // A failed envelope is read as an order without fields, the same way.
    addRow(QStringLiteral("failed envelope"), at(WxChat).failing(Fault::FailedEnvelope), {buy()},
           Expect::ordered()
               .sent(AliUrl, QStringLiteral("order_no"), {""})
               .log(FailedLine)
               .log(QStringLiteral("[WX FIRST] order_no = \"\""))
               .noLog(PollLine)
               .view(0, 1, 1));
    // The order is held, and polled from the next tick on.
    addRow(QStringLiteral("5 MB text"), at(WxChat).sending(Content::HugeText), {buy()},
           Expect::ordered()
               .polling(1, {"VK-1"})
               .sent(AliUrl, QStringLiteral("order_no"), {"VK-1"})
               .noLog(InvalidJson)
               .view(0, 1, 1));
    // Later than three poll intervals: the loading view waits, nothing is sent again.
    addRow(QStringLiteral("reply 3 ticks late"), at(WxChat).holding(Hold::First),
           {buy(), untilHeld(1), watchTicks(LateTicks, Expect::started().req(WxChat, 1).noLog(OrderLine).view(1, 0, 0)),
            release()},
           Expect::ordered()
               .polling(1, {"VK-1"})
               .sent(AliUrl, QStringLiteral("order_no"), {"VK-1"})
               .noLog(QStringLiteral("urlerror"))
               .view(0, 1, 1));
}

// "/order/ali_url/": the order is kept and polled, the page never shows.
void tst_FaultInjection::alipayCode_data()
{
    columns();
    const Expect failed =
        Expect::started().req(WxChat, 1).failed(AliUrl).polled(1, {"VK-1"}).noLog(Success).view(0, 1, 0);
    // The listener is gone for the polls as well.
    addRow(QStringLiteral("connection refused"), at(AliUrl).refusing(), {buy()},
           Expect(failed).req(AliUrl, 0).failedPerPoll(PayStatus));
    transportRows(at(AliUrl), {buy()},
                  Expect(failed).req(AliUrl, 1).reqPerPoll(PayStatus).noLog(QStringLiteral("urlerror\n") + PayStatus));
    unreadableRows(at(AliUrl), {buy()}, Expect::ordered().polling(1, {"VK-1"}).log(InvalidJson).view(0, 1, 1));
    // No code in it: the page shows with an empty QR area.
    addRow(QStringLiteral("failed envelope"), at(AliUrl).failing(Fault::FailedEnvelope), {buy()},
           Expect::ordered().polling(1, {"VK-1"}).log(FailedLine).view(0, 1, 1));
    addRow(QStringLiteral("5 MB text"), at(AliUrl).sending(Content::HugeText), {buy()},
           Expect::ordered().polling(1, {"VK-1"}).noLog(InvalidJson).view(0, 1, 1));
}

// "/order/pay_status/": a failed or unreadable poll changes nothing on the
// page; no beacon, no completion, no retry. The next tick polls again as usual.
void tst_FaultInjection::payStatus_data()
{
    columns();
    const Expect unanswered = Expect::ordered().polled(2, {"VK-1"}).noLog(Success).view(0, 1, 1).lookup(-1);
    // The listener goes when the Alipay code is asked for; no tick may send a
    // poll before that (it could reach the shop first), so the ticks wait.
    addRow(QStringLiteral("connection refused"), at(PayStatus).refusing(),
           {pauseTicks(), buy(), untilPaymentPage(), resumeTicks()}, Expect(unanswered).failedPerPoll(PayStatus));
    transportRows(at(PayStatus), {buy()}, Expect(unanswered).reqPerPoll(PayStatus).failedPerPoll(PayStatus));
    unreadableRows(at(PayStatus), {buy()}, Expect(unanswered).reqPerPoll(PayStatus).logPerPoll(InvalidJson));

    // A failed envelope reads as status 0, even when its data says "paid".
    addRow(QStringLiteral("failed envelope"), at(PayStatus).failing(Fault::FailedEnvelope),
           {buy(), untilPaymentPage(), payNow()},
           Expect(unanswered).reqPerPoll(PayStatus).logPerPoll(FailedLine).noLog(Ignored));

    // Once the buyer has paid, every poll answers "paid": one completion, one
    // beacon; every "paid" answer after the first is ignored.
    const Steps paying{buy(), untilPaymentPage(), payNow()};
    const Expect completedOnce = Expect::ordered()
                                     .req(Beacon, 1)
                                     .log(Success)
                                     .logPerPaid(Ignored, -1)
                                     .view(0, 1, 0)
                                     .lookup(1, QStringLiteral("VK-1"));
    addRow(QStringLiteral("5 MB text"), at(PayStatus).sending(Content::HugeText), paying,
           Expect(completedOnce).polling(1, {"VK-1"}).noLog(InvalidJson));
    // Polls go on while the "paid" answers are held across three ticks: then
    // one completion, one beacon, every later "paid" answer ignored.
    addRow(QStringLiteral("replies 3 ticks late"), at(PayStatus).holding(Hold::EveryPaid),
           {buy(), untilPaymentPage(), payNow(), untilHeld(1),
            watchTicks(LateTicks,
                       Expect::ordered().polling(1, {"VK-1"}).noLog(Success).noLog(Ignored).view(0, 1, 1).lookup(-1)),
            release()},
           Expect(completedOnce).polling(2, {"VK-1"}));
    // A later poll's "paid" overtakes the first poll's "unpaid", which is held
    // until the completion was seen.
    addRow(QStringLiteral("replies out of order"), at(PayStatus).holding(Hold::First),
           {buy(), untilHeld(1), untilPaymentPage(), payNow(), untilLogged(Success), stillHeld(1), release()},
           Expect(completedOnce).polling(2, {"VK-1"}));
    // "Paid" for an order the buyer has since replaced completes nothing: the
    // first poll's "paid" is held while the buyer goes back and orders again.
    addRow(QStringLiteral("late paid reply for a replaced order"), at(PayStatus).holding(Hold::First).payingFirstPoll(),
           {buy(), untilPaymentPage(), untilHeld(1), click(QStringLiteral("btn_return")), untilPaymentPage(false),
            buy(), untilLogged(AliShown, 2), untilPaymentPage(), stillHeld(1), release()},
           Expect::started()
               .req(WxChat, 2)
               .req(AliUrl, 2)
               .polling(2, {"VK-1", "VK-2"})
               .sent(AliUrl, QStringLiteral("order_no"), {"VK-1", "VK-2"})
               .log(Ignored)
               .noLog(Success)
               .view(0, 1, 1)
               .lookup(-1));
    // Each "paid" is still on its way when the next poll goes out; the last
    // one goes once the first has completed the order.
    addRow(QStringLiteral("duplicated paid replies"), at(PayStatus).holding(Hold::EachPaidUntilNext),
           {buy(), untilPaymentPage(), payNow(), untilLogged(Success), release()},
           Expect(completedOnce).polling(2, {"VK-1"}));
}

// "/order/mobile/": the table stays empty; the purchase side is untouched.
void tst_FaultInjection::orderLookup_data()
{
    columns();
    const Steps searching{search(BuyerMobile)};
    addRow(QStringLiteral("connection refused"), at(Mobile).refusing(), searching,
           Expect::started().req(Mobile, 0).failed(Mobile).view(0, 1, 0).lookup(0));
    transportRows(at(Mobile), searching, Expect::started().req(Mobile, 1).failed(Mobile).view(0, 1, 0).lookup(0));
    unreadableRows(at(Mobile), searching, Expect::started().req(Mobile, 1).log(InvalidJson).view(0, 1, 0).lookup(0));
    addRow(QStringLiteral("failed envelope"), at(Mobile).failing(Fault::FailedEnvelope), searching,
           Expect::started().req(Mobile, 1).log(FailedLine).view(0, 1, 0).lookup(0));
    addRow(QStringLiteral("5 MB text"), at(Mobile).sending(Content::HugeText), searching,
           Expect::started().req(Mobile, 1).noLog(InvalidJson).lookup(1));
    // Non-objects read as entries without keys: unpaid rows with empty texts.
    addRow(QStringLiteral("non-object list elements"), at(Mobile).sending(Content::NonObjectList), searching,
           Expect::started().req(Mobile, 1).noLog(InvalidJson).lookup(6));
    // Replies are shown as they arrive: the first search's late answer is the one left.
    addRow(QStringLiteral("replies out of order"), at(Mobile).holding(Hold::First),
           {search(QStringLiteral("1111")), untilHeld(1), search(QStringLiteral("22222")), untilRows(2), stillHeld(1),
            release()},
           Expect::started()
               .req(Mobile, 2)
               .sent(Mobile, QStringLiteral("mobile"), {"1111", "22222"})
               .lookup(1, QStringLiteral("1111-1")));
}

// Beacon: whatever becomes of it, the purchase is complete, the beacon is sent
// exactly once and never again. Once paid, every poll answers "paid".
void tst_FaultInjection::beacon_data()
{
    columns();
    const Steps paying{buy(), untilPaymentPage(), payNow()};
    const Expect paid =
        Expect::ordered().polling(1, {"VK-1"}).log(Success).logPerPaid(Ignored, -1).view(0, 1, 0).lookup(1);
    addRow(QStringLiteral("connection refused"), at(Beacon).refusing(), paying,
           Expect(paid).req(Beacon, 0).failed(Beacon).noLog(InvalidJson));
    transportRows(at(Beacon), paying, Expect(paid).req(Beacon, 1).failed(Beacon).noLog(InvalidJson));
    unreadableRows(at(Beacon), paying, Expect(paid).req(Beacon, 1).log(InvalidJson));
    addRow(QStringLiteral("failed envelope"), at(Beacon).failing(Fault::FailedEnvelope), paying,
           Expect(paid).req(Beacon, 1).log(FailedLine).noLog(InvalidJson));
    addRow(QStringLiteral("5 MB text"), at(Beacon).sending(Content::HugeText), paying,
           Expect(paid).req(Beacon, 1).noLog(InvalidJson).noLog(QStringLiteral("错误信息")));
}

// Hostile pictures and texts: each picture bomb is refused with one line and
// shows as no picture, the rest of the reply is handled as ever, the window
// stays small and keeps answering.
void tst_FaultInjection::hostileContent_data()
{
    columns();
    addRow(QStringLiteral("picture bombs"), at(AppInfoPath).sending(Content::PictureBomb), {},
           Expect::started()
               .noLog(InvalidJson)
               .log(QStringLiteral("goods_info count: 1"))
               .choice(1)
               .log(PictureRefused, 3)
               .bounded());
    // The WeChat Pay code is decoded when its button is pressed.
    addRow(QStringLiteral("QR code picture bomb"), at(WxChat).sending(Content::PictureBomb),
           {buy(), untilPaymentPage(), click(QStringLiteral("btn_wxpay"))},
           Expect::ordered()
               .polling(1, {"VK-1"})
               .sent(AliUrl, QStringLiteral("order_no"), {"VK-1"})
               .noLog(InvalidJson)
               .log(PictureRefused)
               .view(0, 1, 1)
               .bounded());
    addRow(QStringLiteral("QR code picture bomb"), at(AliUrl).sending(Content::PictureBomb), {buy()},
           Expect::ordered().polling(1, {"VK-1"}).noLog(InvalidJson).log(PictureRefused).view(0, 1, 1).bounded());
    addRow(QStringLiteral("5 MB displayed text"), at(AppInfoPath).sending(Content::HugeShownText), {},
           Expect::started().noLog(InvalidJson).log(QStringLiteral("goods_info count: 1")).choice(1).bounded());
    addRow(QStringLiteral("5 MB displayed text"), at(VersionInfo).sending(Content::HugeShownText), {},
           Expect::started().noLog(InvalidJson).log(QStringLiteral("goods_info count: 1")).choice(1).bounded());
    addRow(QStringLiteral("5 MB displayed text"), at(Mobile).sending(Content::HugeShownText), {search(BuyerMobile)},
           Expect::started().req(Mobile, 1).noLog(InvalidJson).lookup(2).bounded());
}

// ---------------------------------------------------------------------------
// Running a row.

void tst_FaultInjection::openWindow(FakeShopServer& shop, const QString& beaconUrl, const LogCapture& log)
{
    qputenv("VESKARO_API_BASE_URL", shop.apiBaseUrl().toUtf8());
    qputenv("VESKARO_BEACON_URL", beaconUrl.toUtf8());
    qputenv("VESKARO_SUPPORT_CHAT_URL", "https://chat.veskaro.test/support");
    ShopSettings::reload();
    window.reset(new MainWindow);
    driver.reset(new WindowDriver(*window));
    // Before any event runs, so no tick of the window's timer is missed.
    ticks.reset(new PollTicks(window.get(), [&log] { return log.lines().size(); }));
    QTimer* timer = ticks->timer();
    QVERIFY(timer);
    QCOMPARE(timer->interval(), DefaultPollIntervalMs);
    QVERIFY(timer->isActive());
    QVERIFY(!timer->isSingleShot());
    timer->setInterval(TickMs);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void tst_FaultInjection::closeWindow()
{
    ticks.reset();
    driver.reset();
    window.reset();
    // The lookup window has no parent on purpose; rows must not see each other's.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<detailform*>(widget))
            delete widget;
    }
}

bool tst_FaultInjection::waitTicks(int n, const std::function<bool()>& stopEarly)
{
    const int until = ticks->count() + n;
    return QTest::qWaitFor([&] { return (stopEarly && stopEarly()) || ticks->count() >= until; }, ReachMs)
        && ticks->count() >= until;
}

void tst_FaultInjection::runStep(const Step& step, FakeShopServer& shop, ScriptedShop& script, const LogCapture& log)
{
    switch (step.kind) {
    case Step::Buy: {
        QComboBox* choice = driver->versionChoice();
        QVERIFY2(QTest::qWaitFor([choice] { return choice->count() > 0; }, ReachMs), "no versions to buy");
        driver->buy(BuyerMobile);
        break;
    }
    case Step::Search: {
        // Searched once the start is over, so the start's requests are all counted.
        QComboBox* choice = driver->versionChoice();
        QVERIFY2(QTest::qWaitFor([choice] { return choice->count() > 0; }, ReachMs), "no versions");
        if (!WindowDriver::lookupWindow())
            QTest::mouseClick(driver->myOrdersButton(), Qt::LeftButton);
        detailform* page = WindowDriver::lookupWindow();
        QVERIFY(page);
        WindowDriver::search(page, step.text);
        break;
    }
    case Step::Click: {
        QPushButton* button = driver->button(step.text);
        QVERIFY2(button, qPrintable(step.text));
        QTest::mouseClick(button, Qt::LeftButton);
        break;
    }
    case Step::UntilHeld:
        QVERIFY2(QTest::qWaitFor([&] { return shop.held() == step.n; }, ReachMs),
                 qPrintable(QStringLiteral("%1 held").arg(shop.held())));
        break;
    case Step::StillHeld:
        QCOMPARE(shop.held(), step.n);
        break;
    case Step::UntilLogged:
        QVERIFY2(QTest::qWaitFor([&] { return log.count(step.text) >= step.n; }, ReachMs), qPrintable(step.text));
        QCOMPARE(log.count(step.text), step.n);
        break;
    case Step::UntilPage:
        QVERIFY2(QTest::qWaitFor([&] { return driver->paymentPageShown() == bool(step.n); }, ReachMs),
                 step.n ? "payment page not shown" : "payment page still shown");
        break;
    case Step::UntilRows:
        QVERIFY2(QTest::qWaitFor([&] { return WindowDriver::lookupRowCount() == step.n; }, ReachMs),
                 qPrintable(QString::number(WindowDriver::lookupRowCount())));
        break;
    case Step::Watch: {
        const int heldNow = shop.held();
        QVERIFY2(heldNow > 0, "nothing held to watch");
        QStringList found;
        QVERIFY2(
            QTest::qWaitFor([&] { return (found = problems(*step.midway, shop, script, log, Scope::State)).isEmpty(); },
                            ReachMs),
            qPrintable(QStringLiteral("midway state not reached: ") + found.join(QLatin1String("; "))));
        const bool watched = waitTicks(
            step.n, [&] { return !(found = problems(*step.midway, shop, script, log, Scope::State)).isEmpty(); });
        QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("midway: ") + found.join(QLatin1String("; "))));
        QVERIFY2(watched, "the window's poll timer stopped ticking");
        QVERIFY2(shop.held() >= heldNow, "a held reply went out by itself");
        break;
    }
    case Step::Release:
        shop.releaseHeld();
        break;
    case Step::PayNow:
        script.payNow();
        break;
    case Step::PauseTicks:
        ticks->timer()->stop();
        break;
    case Step::ResumeTicks:
        ticks->timer()->start();
        break;
    }
}

void tst_FaultInjection::runRow()
{
    QFETCH(Shop, shop);
    QFETCH(Steps, steps);
    QFETCH(Expect, expect);

    LogCapture log;
    ScriptedShop script(shop);
    FakeShopServer server;
    script.answerOn(server);
    const QString path = serverPath(shop.endpoint);
    server.setFault(path, shop.fault);
    switch (shop.hold) {
    case Hold::None:
        break;
    case Hold::First:
        server.holdReplies(
            path, [](const FakeShopServer::Request&, int nth, const FakeShopServer::Reply&) { return nth == 1; });
        break;
    case Hold::EveryPaid:
        server.holdReplies(path, [](const FakeShopServer::Request&, int, const FakeShopServer::Reply& reply) {
            return ScriptedShop::isPaidAnswer(reply);
        });
        break;
    case Hold::EachPaidUntilNext:
        server.holdReplies(
            path,
            [](const FakeShopServer::Request&, int, const FakeShopServer::Reply& reply) {
                return ScriptedShop::isPaidAnswer(reply);
            },
            true);
        break;
    case Hold::FirstApplication:
        server.holdReplies(path, [](const FakeShopServer::Request& request, int, const FakeShopServer::Reply&) {
            return QJsonDocument::fromJson(request.body).object().value(QStringLiteral("app_id")).toInt() == 7;
        });
        break;
    }

    // A refused request meets a port nobody listens on any more: the shop
    // stops listening right after the request that comes before it.
    QString beaconUrl = server.beaconUrl();
    if (shop.refused) {
        const QMap<QString, QString> before{{VersionInfo, AppInfoPath},
                                            {WxChat, VersionInfo},
                                            {AliUrl, WxChat},
                                            {PayStatus, AliUrl},
                                            {Mobile, VersionInfo}};
        if (shop.endpoint == AppInfoPath)
            server.closeNow();
        else if (shop.endpoint == Beacon)
            beaconUrl = QStringLiteral("http://127.0.0.1:%1/hc").arg(TestHelpers::closedPort());
        else
            server.closeOnRequest(serverPath(before.value(shop.endpoint)));
    }

    const bool measured = expect.maxGrowthBytes >= 0;
    std::unique_ptr<StallWatch> stalls;
    qint64 memoryBefore = 0;
    if (measured) {
        QVERIFY(PeakMemory::reset());
        memoryBefore = PeakMemory::currentBytes();
    }
    const auto whenDone = qScopeGuard([this, &server] {
        server.releaseHeld();
        closeWindow();
    });
    openWindow(server, beaconUrl, log);
    if (QTest::currentTestFailed())
        return;
    if (measured)
        stalls.reset(new StallWatch);

    for (const Step& step : steps) {
        runStep(step, server, script, log);
        if (QTest::currentTestFailed())
            return;
    }

    settle(expect, server, script, log);
    if (QTest::currentTestFailed() || !measured)
        return;

    const qint64 growth = PeakMemory::peakBytes() - memoryBefore;
    const qint64 stalled = stalls->longestMs();
    qInfo("peak memory growth %lld MB, longest stall %lld ms", growth >> 20, stalled);
    QVERIFY2(growth <= expect.maxGrowthBytes, qPrintable(QStringLiteral("grew by %1 MB").arg(growth >> 20)));
    QVERIFY2(stalled <= expect.maxStallMs, qPrintable(QStringLiteral("busy for %1 ms at once").arg(stalled)));
    // And it does answer: a key typed now is in the field at once.
    QLineEdit* field = driver->mobileField();
    field->clear();
    QTest::keyClicks(field, QStringLiteral("1"));
    QCOMPARE(field->text(), QStringLiteral("1"));
}

// ---------------------------------------------------------------------------
// Checking a row's outcome.

namespace {

QString pollOrder(const QString& line)
{
    static const QRegularExpression quoted(QStringLiteral("获取订单号: \"([^\"]*)\""));
    return quoted.match(line).captured(1);
}

QStringList pollOrders(const QStringList& lines)
{
    QStringList orders;
    for (const QString& line : lines) {
        if (line.contains(PollLine))
            orders << pollOrder(line);
    }
    return orders;
}

} // namespace

QStringList tst_FaultInjection::pollProblems(const QStringList& lines)
{
    // An order is held from the first order reply with a number until the completion.
    int heldFrom = -1;
    int completedAt = INT_MAX;
    for (int i = 0; i < lines.size(); ++i) {
        if (heldFrom < 0 && lines[i].contains(QLatin1String("[WX FIRST] order_no ="))
            && !lines[i].contains(QLatin1String("order_no = \"\"")))
            heldFrom = i;
        if (completedAt == INT_MAX && lines[i].contains(Success))
            completedAt = i;
    }
    QStringList found;
    QSet<int> tickStarts;
    const QList<PollTicks::Tick> all = ticks->ticks();
    for (int n = 0; n < all.size(); ++n) {
        const PollTicks::Tick& tick = all[n];
        tickStarts.insert(tick.logPosition);
        // The interval the row set; the window itself must not change it.
        if (tick.intervalMs != TickMs || tick.singleShot)
            found << QStringLiteral("poll timer fires every %1 ms%2")
                         .arg(tick.intervalMs)
                         .arg(tick.singleShot ? QStringLiteral(" once") : QString());
        const bool held = heldFrom >= 0 && tick.logPosition > heldFrom && tick.logPosition <= completedAt;
        const bool polled = tick.logPosition < lines.size() && lines[tick.logPosition].contains(PollLine);
        if (held != polled)
            found << QStringLiteral("tick %1 (%2 ms) %3")
                         .arg(n + 1)
                         .arg(tick.atMs)
                         .arg(held ? QStringLiteral("sent no poll for the held order")
                                   : QStringLiteral("polled with no order held"));
    }
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].contains(PollLine) && !tickStarts.contains(i))
            found << QStringLiteral("a poll outside a timer tick: %1").arg(lines[i]);
    }
    return found;
}

QStringList tst_FaultInjection::problems(const Expect& expect, const FakeShopServer& shop, ScriptedShop& script,
                                         const LogCapture& log, Scope scope)
{
    // The log first: whatever the shop has seen was sent after its line was written.
    const QStringList lines = log.lines();
    const int polls =
        int(std::count_if(lines.cbegin(), lines.cend(), [](const QString& line) { return line.contains(PollLine); }));
    QStringList found = pollProblems(lines);
    const int paid = script.paidAnswersGiven();
    const auto outside = [scope, paid](int n, const Range& range, int polls) {
        if (n > range.high(polls, paid))
            return true;
        // Lower bounds that follow the polls lag behind them for a moment.
        const bool lowerBound = scope == Scope::Full || (scope == Scope::State && !range.moving());
        return lowerBound && n < range.low(polls, paid);
    };

    if (outside(polls, expect.polls, 0))
        found
            << QStringLiteral("%1 polls sent, expected %2..%3").arg(polls).arg(expect.polls.min).arg(expect.polls.max);
    for (const QString& endpoint : Endpoints) {
        const Range range = expect.requests.value(endpoint);
        const int n = shop.requestsTo(serverPath(endpoint)).size();
        if (outside(n, range, polls))
            found << QStringLiteral("%1 received %2 requests, expected %3..%4 (%5 polls)")
                         .arg(endpoint)
                         .arg(n)
                         .arg(range.low(polls, paid))
                         .arg(range.high(polls, paid))
                         .arg(polls);
    }
    for (const auto& [text, range] : expect.logs) {
        const QStringList parts = text.split(QLatin1Char('\n'));
        const int n = int(std::count_if(lines.cbegin(), lines.cend(), [&parts](const QString& line) {
            return std::all_of(parts.cbegin(), parts.cend(),
                               [&line](const QString& part) { return line.contains(part); });
        }));
        if (outside(n, range, polls))
            found << QStringLiteral("log \"%1\" seen %2 times, expected %3..%4 (%5 polls)")
                         .arg(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')))
                         .arg(n)
                         .arg(range.low(polls, paid))
                         .arg(range.high(polls, paid))
                         .arg(polls);
    }
    if (scope == Scope::Bounds)
        return found;

    if (expect.loading >= 0 && driver->loadingShown() != bool(expect.loading))
        found << QStringLiteral("loading view %1").arg(expect.loading ? "hidden" : "shown");
    if (expect.buyEnabled >= 0 && driver->buyButton()->isEnabled() != bool(expect.buyEnabled))
        found << QStringLiteral("buy button %1").arg(expect.buyEnabled ? "disabled" : "enabled");
    if (expect.paymentPage >= 0 && driver->paymentPageShown() != bool(expect.paymentPage))
        found << QStringLiteral("payment page %1").arg(expect.paymentPage ? "not shown" : "shown");

    QComboBox* choice = driver->versionChoice();
    if (expect.versions >= 0 && choice->count() != expect.versions)
        found << QStringLiteral("%1 versions in the choice, expected %2").arg(choice->count()).arg(expect.versions);
    if (!expect.versionNames.isEmpty()) {
        QStringList names;
        for (int i = 0; i < choice->count(); ++i)
            names << choice->itemText(i);
        if (names != expect.versionNames)
            found << QStringLiteral("versions \"%1\", expected \"%2\"")
                         .arg(names.join(QLatin1String("\", \"")))
                         .arg(expect.versionNames.join(QLatin1String("\", \"")));
    }

    detailform* page = WindowDriver::lookupWindow();
    if (expect.lookupRows == -1 && page && page->isVisible())
        found << QStringLiteral("lookup window shown");
    if (expect.lookupRows >= 0) {
        if (!page || !page->isVisible()) {
            found << QStringLiteral("lookup window not shown");
        } else {
            QTableWidget* table = WindowDriver::orderTable(page);
            if (table->rowCount() != expect.lookupRows)
                found << QStringLiteral("%1 lookup rows, expected %2").arg(table->rowCount()).arg(expect.lookupRows);
            else if (!expect.firstLookupOrder.isEmpty() && table->item(0, 0)->text() != expect.firstLookupOrder)
                found << QStringLiteral("first lookup row %1, expected %2")
                             .arg(table->item(0, 0)->text(), expect.firstLookupOrder);
        }
    }
    if (scope == Scope::State)
        return found;

    for (auto it = expect.sentValues.cbegin(); it != expect.sentValues.cend(); ++it) {
        const QString endpoint = it.key().section(QLatin1Char(' '), 0, 0);
        const QString key = it.key().section(QLatin1Char(' '), 1);
        QStringList values;
        for (const FakeShopServer::Request& request : shop.requestsTo(serverPath(endpoint)))
            values << QJsonDocument::fromJson(request.body).object().value(key).toVariant().toString();
        values.sort();
        if (values != it.value())
            found << QStringLiteral("%1 \"%2\" sent: %3, expected %4")
                         .arg(endpoint, key, values.join(QLatin1Char(',')), it.value().join(QLatin1Char(',')));
    }
    QStringList polledOrders = pollOrders(lines);
    polledOrders.sort();
    if (expect.requests.value(PayStatus).perPoll) {
        // Each poll that reached the shop asked for the order its line names.
        QStringList asked;
        for (const FakeShopServer::Request& request : shop.requestsTo(serverPath(PayStatus)))
            asked << QJsonDocument::fromJson(request.body).object().value(QStringLiteral("order_no")).toString();
        asked.sort();
        if (asked != polledOrders)
            found << QStringLiteral("polls asked for %1, their lines name %2")
                         .arg(asked.join(QLatin1Char(',')), polledOrders.join(QLatin1Char(',')));
    }
    polledOrders.removeDuplicates();
    if (polledOrders != expect.polledOrders)
        found << QStringLiteral("orders polled: %1, expected %2")
                     .arg(polledOrders.join(QLatin1Char(',')), expect.polledOrders.join(QLatin1Char(',')));
    if (const int waiting = shop.unanswered())
        found << QStringLiteral("%1 replies still on their way").arg(waiting);
    return found;
}

// Waits for the outcome, watches QuietTicks more ticks, then checks everything
// again. Counts only grow, so a count past its maximum ends the row at once.
void tst_FaultInjection::settle(const Expect& expect, const FakeShopServer& shop, ScriptedShop& script,
                                const LogCapture& log)
{
    QStringList found;
    QStringList exceeded;
    const auto reached = [&] {
        exceeded = problems(expect, shop, script, log, Scope::Bounds);
        if (!exceeded.isEmpty())
            return true;
        found = problems(expect, shop, script, log, Scope::Full);
        return found.isEmpty();
    };
    const bool inTime = QTest::qWaitFor(reached, ReachMs);
    QVERIFY2(exceeded.isEmpty(), qPrintable(QStringLiteral("on the way: ") + exceeded.join(QLatin1String("; "))));
    QVERIFY2(inTime, qPrintable(QStringLiteral("outcome not reached: ") + found.join(QLatin1String("; "))));

    // Anything retried or sent twice shows in this time.
    const bool watched = waitTicks(
        QuietTicks, [&] { return !(exceeded = problems(expect, shop, script, log, Scope::Bounds)).isEmpty(); });
    QVERIFY2(exceeded.isEmpty(),
             qPrintable(QStringLiteral("after the outcome: ") + exceeded.join(QLatin1String("; "))));
    QVERIFY2(watched, "the window's poll timer stopped ticking");

    // A poll of the tick just seen may still be on its way.
    const bool settled = QTest::qWaitFor(reached, ReachMs);
    QVERIFY2(exceeded.isEmpty(), qPrintable(QStringLiteral("at the end: ") + exceeded.join(QLatin1String("; "))));
    QVERIFY2(settled, qPrintable(QStringLiteral("at the end: ") + found.join(QLatin1String("; "))));
}

QTEST_MAIN(tst_FaultInjection)
#include "tst_faultinjection.moc"
