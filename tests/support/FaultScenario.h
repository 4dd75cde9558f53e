#pragma once

// The words of the fault scenarios: each scenario (one row of a data table)
// says, on its own, what the shop does (Shop), what the buyer does (Steps)
// and what must follow (Expect): what the window shows, what it logs and
// exactly which requests it sends. FaultScenarioRunner plays them against the
// store front and a FakeShopServer.
//
// No scenario looks at the clock. Each waits for events: a request reaching
// the shop, a log line, a widget state, the window's own poll timer ticking.
// To keep the tables short the window's poll timer is set to tick every
// TickMs once its default (2000 ms, repeating, running) has been checked; what
// depends on the poll is counted in ticks. A scenario ends once its outcome is
// there and stays so across QuietTicks more ticks: no retry, no second
// completion, no stray request.

#include "net/PictureReader.h"
#include "support/AddressSanitizer.h"
#include "support/FakeShopServer.h"
#include "support/PeakMemory.h"

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <memory>

namespace FaultScenario {

using Fault = FakeShopServer::Fault;

inline const QString Api = QStringLiteral("/api/soft");
inline const QString AppInfoPath = QStringLiteral("/app/info/");
inline const QString VersionInfo = QStringLiteral("/version/info/");
inline const QString WxChat = QStringLiteral("/order/wxchat_url/");
inline const QString AliUrl = QStringLiteral("/order/ali_url/");
inline const QString PayStatus = QStringLiteral("/order/pay_status/");
inline const QString Mobile = QStringLiteral("/order/mobile/");
inline const QString Beacon = QStringLiteral("/hc");
inline const QStringList Endpoints{AppInfoPath, VersionInfo, WxChat, AliUrl, PayStatus, Mobile, Beacon};

inline const QString BuyerMobile = QStringLiteral("13800138000");
inline const QString InvalidJson = QStringLiteral("[ERROR] Invalid JSON document.");
inline const QString Success = QStringLiteral("[SUCCESS]支付成功");
inline const QString Ignored = QStringLiteral("[WARNING] pay status ignored");
inline const QString PollLine = QStringLiteral("[INFO]获取订单号:");
inline const QString AliShown = QStringLiteral("[DEBUG] update interface end");
inline const QString OrderLine = QStringLiteral("[WX FIRST]");
inline const QString VersionCount = QStringLiteral("goods_info count");
// A reply whose envelope says it failed: its "msg" is logged.
inline const QString FailedLine = QStringLiteral("[ERROR] 错误信息: \"服务维护中\"");
inline const QString PictureRefused = QStringLiteral("[WARNING] picture too large:");

constexpr int DefaultPollIntervalMs = 2000;
// Under AddressSanitizer a 5 MB reply to every poll takes some 400 ms to handle;
// ticks must leave time for it, or replies pile up and a row never settles.
constexpr int TickMs = UnderAddressSanitizer ? 1000 : 300;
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
constexpr int HostileStallMs = UnderAddressSanitizer ? 10000 : 1000;

inline QString serverPath(const QString& endpoint)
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

inline Shop at(const QString& endpoint)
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

inline Step buy()
{
    return {Step::Buy, {}, 0, {}};
}
inline Step search(const QString& text)
{
    return {Step::Search, text, 0, {}};
}
inline Step click(const QString& button)
{
    return {Step::Click, button, 0, {}};
}
inline Step untilHeld(int n)
{
    return {Step::UntilHeld, {}, n, {}};
}
inline Step stillHeld(int n)
{
    return {Step::StillHeld, {}, n, {}};
}
inline Step untilLogged(const QString& text, int n = 1)
{
    return {Step::UntilLogged, text, n, {}};
}
inline Step untilPaymentPage(bool shown = true)
{
    return {Step::UntilPage, {}, shown ? 1 : 0, {}};
}
inline Step untilRows(int n)
{
    return {Step::UntilRows, {}, n, {}};
}
inline Step release()
{
    return {Step::Release, {}, 0, {}};
}
inline Step payNow()
{
    return {Step::PayNow, {}, 0, {}};
}
inline Step pauseTicks()
{
    return {Step::PauseTicks, {}, 0, {}};
}
inline Step resumeTicks()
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

inline Step watchTicks(int n, const Expect& midway)
{
    return {Step::Watch, {}, n, std::make_shared<Expect>(midway)};
}

} // namespace FaultScenario

Q_DECLARE_METATYPE(FaultScenario::Shop)
Q_DECLARE_METATYPE(FaultScenario::Steps)
Q_DECLARE_METATYPE(FaultScenario::Expect)
