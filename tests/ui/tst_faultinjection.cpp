// The store front against a shop that fails in every way a network can fail:
// one row per fault and endpoint, each stating what the window must show, what
// it must log and exactly which requests it sends next.
//
// No row looks at the clock: each waits until its outcome is there, then keeps
// watching through a poll tick to see that nothing more comes (no retry, no
// second completion), and only then checks everything exactly. What depends on
// the 2 s poll is counted against the window's own timer ticks, seen from outside.
#include "faults/FaultShop.h"
#include "faults/PollTicks.h"

#include "api/ShopSettings.h"
#include "net/PictureReader.h"
#include "support/PeakMemory.h"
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
#include <QTimer>

#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <climits>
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
const QString PollLine = QStringLiteral("[INFO]获取订单号:");
const QString AliShown = QStringLiteral("[DEBUG] update interface end");
constexpr int PollIntervalMs = 2000;

// How long a row may take to reach its outcome, however slow the build or the machine.
constexpr int ReachMs = 20000;
// Slow replies come that much later on top, and several may be in a row.
constexpr int SlowReplyMs = 7000;
// Watched after the outcome: at least this long and at least one poll tick.
constexpr int QuietMs = 1000;

// Rows with a hostile reply: the window may grow by the one picture the decoding
// bound allows plus what a window costs the first time it shows (fonts, style,
// the network layer's buffers); one decoded picture bomb alone is 256 MB.
// (A decoded bomb also writes a log line the rows count, so a sanitizer build,
// whose allowance covers one bomb, still catches it.)
constexpr qint64 HostileGrowthBytes = PictureReader::MaxDecodedBytes + 96LL * 1024 * 1024 + PeakMemory::SanitizerAllowance;
// The window answers input within a second, whatever the reply. Under
// AddressSanitizer (with the full malloc stacks the suite runs it with) merely
// parsing a 5 MB reply takes longer than that, before any bound applies; the
// sanitizer run holds five seconds instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr int HostileStallMs = 5000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int HostileStallMs = 5000;
#else
constexpr int HostileStallMs = 1000;
#endif
#else
constexpr int HostileStallMs = 1000;
#endif
const QString PictureRefused = QStringLiteral("[WARNING] picture too large:");

QString serverPath(const QString& endpoint)
{
    return endpoint == Beacon ? endpoint : Api + endpoint;
}

// A count the row allows. perPoll: the bounds are added to the number of polls
// the window sent, so counts that follow the poll clock stay exact.
struct Range
{
    int min = 0;
    int max = 0;
    bool perPoll = false;

    // A count below zero is none.
    int low(int polls) const { return perPoll ? std::max(0, polls + min) : min; }
    int high(int polls) const { return perPoll ? std::max(0, polls + max) : max; }
};

// What a row must end in. Every endpoint not named in requests must have
// received nothing at all: that is how a retry or a stray request fails a row.
// Polls are checked on their own as well: every tick while an order is held
// sends exactly one, the first thing it does, and no poll is sent outside a tick.
struct Expect
{
    Range polls;                           // number of polls sent; none unless a row says so
    QStringList polledOrders;              // order numbers polled, distinct, sorted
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
    qint64 maxGrowthBytes = -1;            // peak memory growth over the row; -1: not checked
    int maxStallMs = -1;                   // longest the event loop may be busy at once; -1: not checked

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
    Expect& failedPerPoll(const QString& endpoint) { return logPerPoll(QStringLiteral("urlerror\n") + endpoint); }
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
    // The row's hostile reply may cost no more memory than this, and the
    // window must keep answering input within stallMs all the while.
    Expect& bounded(qint64 growthBytes, int stallMs)
    {
        maxGrowthBytes = growthBytes;
        maxStallMs = stallMs;
        return *this;
    }
};

// Measures the longest gap between ticks of a short timer: the longest time the
// window could not have answered a key or a click.
class StallWatch
{
public:
    StallWatch()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            longest = std::max(longest, sinceLast.restart());
        });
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
    // Bounds: only what can never come right again once wrong (a count past
    // its maximum, a poll out of step), safe to check at any moment.
    // State: Bounds plus what the window shows and the fixed counts.
    // Full: everything, once the row has settled.
    enum class Scope { Bounds, State, Full };

    void openWindow(FaultShop& shop, const QString& beaconUrl, bool waitForVersions, const LogCapture& log);
    void closeWindow();
    void buy();
    void search(const QString& text);
    bool paymentPageShown();
    bool loadingShown();
    int lookupRows();
    static detailform* lookupWindow();
    QStringList problems(const Expect& expect, const FaultShop& shop, const LogCapture& log, Scope scope);
    QStringList pollProblems(const QStringList& lines);
    void holdWhile(const Expect& midway, const FaultShop& shop, const LogCapture& log, const std::function<bool()>& slowReplyOut);
    void settle(const Expect& expect, const FaultShop& shop, const LogCapture& log, int reachMs);

    std::unique_ptr<MainWindow> window;
    std::unique_ptr<PollTicks> ticks;
};

void TestFaultInjection::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestFaultInjection::openWindow(FaultShop& shop, const QString& beaconUrl, bool waitForVersions, const LogCapture& log)
{
    qputenv("VESKARO_API_BASE_URL", shop.apiBaseUrl().toUtf8());
    qputenv("VESKARO_BEACON_URL", beaconUrl.toUtf8());
    qputenv("VESKARO_SUPPORT_CHAT_URL", "https://chat.veskaro.test/support");
    ShopSettings::reload();
    window.reset(new MainWindow);
    // Before any event runs, so no tick of the window's timer is missed.
    ticks.reset(new PollTicks(window.get(), [&log] { return log.lines().size(); }));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    if (waitForVersions) {
        auto* choice = window->findChild<QComboBox*>(QStringLiteral("comboBox"));
        QVERIFY(QTest::qWaitFor([choice] { return choice->count() > 0; }, ReachMs));
    }
}

void TestFaultInjection::closeWindow()
{
    ticks.reset();
    window.reset();
    // The lookup window has no parent on purpose; rows must not see each other's.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<detailform*>(widget))
            delete widget;
    }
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

int TestFaultInjection::lookupRows()
{
    detailform* page = lookupWindow();
    return page ? page->findChild<QTableWidget*>(QStringLiteral("tableWidget"))->rowCount() : -1;
}

detailform* TestFaultInjection::lookupWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* page = qobject_cast<detailform*>(widget))
            return page;
    }
    return nullptr;
}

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

QStringList TestFaultInjection::pollProblems(const QStringList& lines)
{
    // An order is held from the first order reply with a number until the completion.
    int heldFrom = -1;
    int completedAt = INT_MAX;
    for (int i = 0; i < lines.size(); ++i) {
        if (heldFrom < 0 && lines[i].contains(QLatin1String("[WX FIRST] order_no =")) && !lines[i].contains(QLatin1String("order_no = \"\"")))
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
        if (tick.intervalMs != PollIntervalMs || tick.singleShot)
            found << QStringLiteral("poll timer fires every %1 ms%2").arg(tick.intervalMs).arg(tick.singleShot ? QStringLiteral(" once") : QString());
        const bool held = heldFrom >= 0 && tick.logPosition > heldFrom && tick.logPosition <= completedAt;
        const bool polled = tick.logPosition < lines.size() && lines[tick.logPosition].contains(PollLine);
        if (held != polled)
            found << QStringLiteral("tick %1 (%2 ms) %3").arg(n + 1).arg(tick.atMs).arg(held ? QStringLiteral("sent no poll for the held order") : QStringLiteral("polled with no order held"));
    }
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].contains(PollLine) && !tickStarts.contains(i))
            found << QStringLiteral("a poll outside a timer tick: %1").arg(lines[i]);
    }
    return found;
}

QStringList TestFaultInjection::problems(const Expect& expect, const FaultShop& shop, const LogCapture& log, Scope scope)
{
    // The log first: whatever the shop has seen was sent after its line was written.
    const QStringList lines = log.lines();
    const int polls = int(std::count_if(lines.cbegin(), lines.cend(), [](const QString& line) { return line.contains(PollLine); }));
    QStringList found = pollProblems(lines);
    const auto outside = [scope](int n, const Range& range, int polls) {
        if (n > range.high(polls))
            return true;
        // Per-poll lower bounds lag behind the poll line for a moment.
        const bool lowerBound = scope == Scope::Full || (scope == Scope::State && !range.perPoll);
        return lowerBound && n < range.low(polls);
    };

    if (outside(polls, expect.polls, 0))
        found << QStringLiteral("%1 polls sent, expected %2..%3").arg(polls).arg(expect.polls.min).arg(expect.polls.max);
    for (const QString& endpoint : Endpoints) {
        const Range range = expect.requests.value(endpoint);
        const int n = shop.requestsTo(serverPath(endpoint)).size();
        if (outside(n, range, polls))
            found << QStringLiteral("%1 received %2 requests, expected %3..%4 (%5 polls)").arg(endpoint).arg(n).arg(range.low(polls)).arg(range.high(polls)).arg(polls);
    }
    for (const auto& [text, range] : expect.logs) {
        const QStringList parts = text.split(QLatin1Char('\n'));
        const int n = int(std::count_if(lines.cbegin(), lines.cend(), [&parts](const QString& line) {
            return std::all_of(parts.cbegin(), parts.cend(), [&line](const QString& part) { return line.contains(part); });
        }));
        if (outside(n, range, polls))
            found << QStringLiteral("log \"%1\" seen %2 times, expected %3..%4 (%5 polls)").arg(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '))).arg(n).arg(range.low(polls)).arg(range.high(polls)).arg(polls);
    }
    if (scope == Scope::Bounds)
        return found;

    if (expect.loading >= 0 && loadingShown() != bool(expect.loading))
        found << QStringLiteral("loading view %1").arg(expect.loading ? "hidden" : "shown");
    if (expect.buyEnabled >= 0 && window->findChild<QPushButton*>(QStringLiteral("pushButton"))->isEnabled() != bool(expect.buyEnabled))
        found << QStringLiteral("buy button %1").arg(expect.buyEnabled ? "disabled" : "enabled");
    if (expect.paymentPage >= 0 && paymentPageShown() != bool(expect.paymentPage))
        found << QStringLiteral("payment page %1").arg(expect.paymentPage ? "not shown" : "shown");

    auto* choice = window->findChild<QComboBox*>(QStringLiteral("comboBox"));
    if (expect.versions >= 0 && choice->count() != expect.versions)
        found << QStringLiteral("%1 versions in the choice, expected %2").arg(choice->count()).arg(expect.versions);
    if (!expect.versionNames.isEmpty()) {
        QStringList names;
        for (int i = 0; i < choice->count(); ++i)
            names << choice->itemText(i);
        if (names != expect.versionNames)
            found << QStringLiteral("versions \"%1\", expected \"%2\"").arg(names.join(QLatin1String("\", \""))).arg(expect.versionNames.join(QLatin1String("\", \"")));
    }

    detailform* page = lookupWindow();
    if (expect.lookupRows == -1 && page && page->isVisible())
        found << QStringLiteral("lookup window shown");
    if (expect.lookupRows >= 0) {
        if (!page || !page->isVisible()) {
            found << QStringLiteral("lookup window not shown");
        } else {
            auto* table = page->findChild<QTableWidget*>(QStringLiteral("tableWidget"));
            if (table->rowCount() != expect.lookupRows)
                found << QStringLiteral("%1 lookup rows, expected %2").arg(table->rowCount()).arg(expect.lookupRows);
            else if (!expect.firstLookupOrder.isEmpty() && table->item(0, 0)->text() != expect.firstLookupOrder)
                found << QStringLiteral("first lookup row %1, expected %2").arg(table->item(0, 0)->text(), expect.firstLookupOrder);
        }
    }
    if (scope == Scope::State)
        return found;

    for (auto it = expect.sentValues.cbegin(); it != expect.sentValues.cend(); ++it) {
        const QString endpoint = it.key().section(QLatin1Char(' '), 0, 0);
        const QString key = it.key().section(QLatin1Char(' '), 1);
        QStringList values;
        for (const FaultShop::Request& request : shop.requestsTo(serverPath(endpoint)))
            values << QJsonDocument::fromJson(request.body).object().value(key).toVariant().toString();
        values.sort();
        if (values != it.value())
            found << QStringLiteral("%1 \"%2\" sent: %3, expected %4").arg(endpoint, key, values.join(QLatin1Char(',')), it.value().join(QLatin1Char(',')));
    }
    QStringList polledOrders = pollOrders(lines);
    polledOrders.sort();
    if (expect.requests.value(PayStatus).perPoll) {
        // Each poll that reached the shop asked for the order its line names.
        QStringList asked;
        for (const FaultShop::Request& request : shop.requestsTo(serverPath(PayStatus)))
            asked << QJsonDocument::fromJson(request.body).object().value(QStringLiteral("order_no")).toString();
        asked.sort();
        if (asked != polledOrders)
            found << QStringLiteral("polls asked for %1, their lines name %2").arg(asked.join(QLatin1Char(',')), polledOrders.join(QLatin1Char(',')));
    }
    polledOrders.removeDuplicates();
    if (polledOrders != expect.polledOrders)
        found << QStringLiteral("orders polled: %1, expected %2").arg(polledOrders.join(QLatin1Char(',')), expect.polledOrders.join(QLatin1Char(',')));
    if (const int waiting = shop.unanswered())
        found << QStringLiteral("%1 replies still on their way").arg(waiting);
    return found;
}

// The window must keep showing midway while the shop sits on the slow reply.
void TestFaultInjection::holdWhile(const Expect& midway, const FaultShop& shop, const LogCapture& log, const std::function<bool()>& slowReplyOut)
{
    QStringList found;
    QVERIFY2(QTest::qWaitFor([&] { return (found = problems(midway, shop, log, Scope::State)).isEmpty(); }, ReachMs),
             qPrintable(QStringLiteral("midway state not reached: ") + found.join(QLatin1String("; "))));
    QVERIFY2(!slowReplyOut(), "the slow reply was out before the midway state could be seen");
    int looks = 0;
    QElapsedTimer waited;
    waited.start();
    while (!slowReplyOut() && waited.elapsed() < ReachMs + SlowReplyMs) {
        found = problems(midway, shop, log, Scope::State);
        QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("midway, after %1 ms: ").arg(waited.elapsed()) + found.join(QLatin1String("; "))));
        ++looks;
        QTest::qWait(50);
    }
    QVERIFY2(slowReplyOut(), "the slow reply never came");
    QVERIFY(looks > 0);
}

// Waits for the outcome, watches one quiet poll tick, then checks everything.
// Counts only grow, so a count past its maximum ends the row at once.
void TestFaultInjection::settle(const Expect& expect, const FaultShop& shop, const LogCapture& log, int reachMs)
{
    QStringList found;
    QStringList exceeded;
    const auto reached = [&] {
        exceeded = problems(expect, shop, log, Scope::Bounds);
        if (!exceeded.isEmpty())
            return true;
        found = problems(expect, shop, log, Scope::Full);
        return found.isEmpty();
    };
    QElapsedTimer clock;
    clock.start();
    const bool inTime = QTest::qWaitFor(reached, reachMs);
    QVERIFY2(exceeded.isEmpty(), qPrintable(QStringLiteral("on the way: ") + exceeded.join(QLatin1String("; "))));
    QVERIFY2(inTime, qPrintable(QStringLiteral("outcome not reached within %1 ms: ").arg(reachMs) + found.join(QLatin1String("; "))));
    const qint64 reachedAfter = clock.elapsed();

    // Anything retried or sent twice shows in this time.
    const int ticksSoFar = ticks->count();
    QElapsedTimer quiet;
    quiet.start();
    const bool watched = QTest::qWaitFor([&] {
        exceeded = problems(expect, shop, log, Scope::Bounds);
        return !exceeded.isEmpty() || (quiet.elapsed() >= QuietMs && ticks->count() > ticksSoFar);
    }, QuietMs + 4 * PollIntervalMs);
    QVERIFY2(exceeded.isEmpty(), qPrintable(QStringLiteral("after the outcome: ") + exceeded.join(QLatin1String("; "))));
    QVERIFY2(watched, "the window's poll timer stopped ticking");

    // A poll of the tick just seen may still be on its way.
    const bool settled = QTest::qWaitFor(reached, ReachMs);
    QVERIFY2(exceeded.isEmpty(), qPrintable(QStringLiteral("at the end: ") + exceeded.join(QLatin1String("; "))));
    QVERIFY2(settled, qPrintable(QStringLiteral("at the end: ") + found.join(QLatin1String("; "))));
    qInfo("outcome after %lld ms, then %lld ms quiet", reachedAfter, quiet.elapsed());
}

void TestFaultInjection::faults_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<Expect>("expect");
    QTest::addColumn<Expect>("midway"); // slow rows only: holds all the while the shop sits on the reply

    const QList<QPair<const char*, Fault>> transport{
        {"connection refused", Fault::Refused}, {"HTTP 404", Fault::Http404}, {"HTTP 500", Fault::Http500},
        {"dropped mid-body", Fault::DropMidBody}, {"48 MB body", Fault::OversizedBody}};
    const QList<QPair<const char*, Fault>> unreadable{
        {"empty body", Fault::EmptyBody}, {"random bytes", Fault::RandomBytes},
        {"5 MB garbage", Fault::HugeGarbage}, {"nested 10000 deep", Fault::DeepNesting}};
    const auto rows = [](const QString& endpoint, const QList<QPair<const char*, Fault>>& faults,
                         const std::function<Expect(Fault)>& expect) {
        for (const auto& [name, fault] : faults) {
            Expect e = expect(fault);
            if (fault == Fault::OversizedBody)
                e.bounded(HostileGrowthBytes, HostileStallMs);
            QTest::addRow("%s %s", qPrintable(endpoint), name) << endpoint << fault << e << Expect();
        }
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
    // The order is held, and polled from the next tick on.
    row(WxChat, "5 MB text", Fault::HugeJsonString,
        Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 1).req(AliUrl, 1).reqPerPoll(PayStatus).polled(1, {"VK-1"})
            .sent(AliUrl, QStringLiteral("order_no"), {"VK-1"}).noLog(InvalidJson).view(0, 1, 1));
    // Slower than three poll intervals: the loading view waits, nothing is sent again.
    row(WxChat, "7 s reply", Fault::Slow,
        Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 1).req(AliUrl, 1).reqPerPoll(PayStatus).polled(1, {"VK-1"})
            .sent(AliUrl, QStringLiteral("order_no"), {"VK-1"}).noLog(QStringLiteral("urlerror")).view(0, 1, 1),
        Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 1).noLog(QStringLiteral("[WX FIRST]")).view(1, 0, 0));

    // "/order/ali_url/": the order is kept and polled, the page never shows.
    rows(AliUrl, transport, [](Fault f) {
        Expect e = Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 1).req(AliUrl, f == Fault::Refused ? 0 : 1)
            .failed(AliUrl).polled(1, {"VK-1"}).noLog(Success).view(0, 1, 0);
        if (f == Fault::Refused)
            e.failedPerPoll(PayStatus); // the listener is gone for the polls as well
        else
            e.reqPerPoll(PayStatus).noLog(QStringLiteral("urlerror\n") + PayStatus);
        return e;
    });
    rows(AliUrl, unreadable, [](Fault) {
        return Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 1).req(AliUrl, 1).reqPerPoll(PayStatus).polled(1, {"VK-1"})
            .log(InvalidJson).view(0, 1, 1);
    });
    row(AliUrl, "5 MB text", Fault::HugeJsonString,
        Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 1).req(AliUrl, 1).reqPerPoll(PayStatus).polled(1, {"VK-1"})
            .noLog(InvalidJson).view(0, 1, 1));

    // "/order/pay_status/": a failed or unreadable poll changes nothing on the
    // page; no beacon, no completion, no retry. The next tick polls again as usual.
    rows(PayStatus, transport, [](Fault f) {
        Expect e = Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 1).req(AliUrl, 1).polled(2, {"VK-1"})
            .failedPerPoll(PayStatus).noLog(Success).view(0, 1, 1).lookup(-1);
        if (f != Fault::Refused)
            e.reqPerPoll(PayStatus);
        return e;
    });
    rows(PayStatus, unreadable, [](Fault) {
        return Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 1).req(AliUrl, 1).reqPerPoll(PayStatus).polled(2, {"VK-1"})
            .logPerPoll(InvalidJson).noLog(Success).view(0, 1, 1).lookup(-1);
    });
    // Every poll answers "paid": one completion, one beacon; a poll that went
    // out before the completion was handled is answered "paid" too and ignored.
    row(PayStatus, "5 MB text", Fault::HugeJsonString,
        Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 1).req(AliUrl, 1).reqPerPoll(PayStatus).polled(1, {"VK-1"}).req(Beacon, 1)
            .log(Success).logPerPoll(Ignored, -1).noLog(InvalidJson).view(0, 1, 0).lookup(1));
    // Polls go on while the first answer takes 7 s: one completion, one
    // beacon, every later "paid" answer ignored.
    row(PayStatus, "7 s reply", Fault::Slow,
        Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 1).req(AliUrl, 1).reqPerPoll(PayStatus).polled(2, {"VK-1"}).req(Beacon, 1)
            .log(Success).logPerPoll(Ignored, -1).view(0, 1, 0).lookup(1),
        Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 1).req(AliUrl, 1).reqPerPoll(PayStatus).polled(1, {"VK-1"})
            .noLog(Success).noLog(Ignored).view(0, 1, 1).lookup(-1));
    // The second poll's "paid" overtakes the first poll's "unpaid", which is
    // held until the completion was seen.
    row(PayStatus, "replies out of order", Fault::OutOfOrder,
        Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 1).req(AliUrl, 1).reqPerPoll(PayStatus).polled(2, {"VK-1"}).req(Beacon, 1)
            .log(Success).logPerPoll(Ignored, -2).view(0, 1, 0).lookup(1));
    // "Paid" for an order the buyer has since replaced completes nothing.
    row(PayStatus, "late paid reply for a replaced order", Fault::LateStatus,
        Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 2).req(AliUrl, 2).reqPerPoll(PayStatus).polled(2, {"VK-1", "VK-2"})
            .sent(AliUrl, QStringLiteral("order_no"), {"VK-1", "VK-2"}).log(Ignored).noLog(Success).view(0, 1, 1).lookup(-1));
    row(PayStatus, "duplicated paid replies", Fault::DuplicateStatus,
        Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 1).req(AliUrl, 1).reqPerPoll(PayStatus).polled(2, {"VK-1"}).req(Beacon, 1)
            .log(Success).logPerPoll(Ignored, -1).view(0, 1, 0).lookup(1));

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
    // sent exactly once and never again. Every poll answers "paid".
    const auto paid = [] {
        return Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 1).req(AliUrl, 1).reqPerPoll(PayStatus).polled(1, {"VK-1"})
            .log(Success).logPerPoll(Ignored, -1).view(0, 1, 0).lookup(1);
    };
    rows(Beacon, transport, [&paid](Fault f) {
        return paid().req(Beacon, f == Fault::Refused ? 0 : 1).failed(Beacon).noLog(InvalidJson);
    });
    rows(Beacon, unreadable, [&paid](Fault) { return paid().req(Beacon, 1).log(InvalidJson); });
    row(Beacon, "5 MB text", Fault::HugeJsonString,
        paid().req(Beacon, 1).noLog(InvalidJson).noLog(QStringLiteral("错误信息")));

    // Hostile pictures and texts: each picture bomb is refused with one line and
    // shows as no picture, the rest of the reply is handled as ever, the window
    // stays small and keeps answering.
    row(AppInfoPath, "picture bombs", Fault::PictureBomb,
        Expect().req(AppInfoPath, 1).req(VersionInfo, 1).noLog(InvalidJson).log(QStringLiteral("goods_info count: 1")).choice(1)
            .log(PictureRefused, 3).bounded(HostileGrowthBytes, HostileStallMs));
    row(WxChat, "QR code picture bomb", Fault::PictureBomb,
        Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 1).req(AliUrl, 1).reqPerPoll(PayStatus).polled(1, {"VK-1"})
            .sent(AliUrl, QStringLiteral("order_no"), {"VK-1"}).noLog(InvalidJson).log(PictureRefused).view(0, 1, 1)
            .bounded(HostileGrowthBytes, HostileStallMs));
    row(AliUrl, "QR code picture bomb", Fault::PictureBomb,
        Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(WxChat, 1).req(AliUrl, 1).reqPerPoll(PayStatus).polled(1, {"VK-1"})
            .noLog(InvalidJson).log(PictureRefused).view(0, 1, 1).bounded(HostileGrowthBytes, HostileStallMs));
    row(AppInfoPath, "5 MB displayed text", Fault::HugeDisplayedText,
        Expect().req(AppInfoPath, 1).req(VersionInfo, 1).noLog(InvalidJson).log(QStringLiteral("goods_info count: 1")).choice(1)
            .bounded(HostileGrowthBytes, HostileStallMs));
    row(VersionInfo, "5 MB displayed text", Fault::HugeDisplayedText,
        Expect().req(AppInfoPath, 1).req(VersionInfo, 1).noLog(InvalidJson).log(QStringLiteral("goods_info count: 1")).choice(1)
            .bounded(HostileGrowthBytes, HostileStallMs));
    row(Mobile, "5 MB displayed text", Fault::HugeDisplayedText,
        Expect().req(AppInfoPath, 1).req(VersionInfo, 1).req(Mobile, 1).noLog(InvalidJson).lookup(2)
            .bounded(HostileGrowthBytes, HostileStallMs));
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
    shop.setFault(serverPath(endpoint), fault, SlowReplyMs);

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
    const bool measured = expect.maxGrowthBytes >= 0;
    std::unique_ptr<StallWatch> stalls;
    qint64 memoryBefore = 0;
    if (measured) {
        QVERIFY(PeakMemory::reset());
        memoryBefore = PeakMemory::currentBytes();
    }
    openWindow(shop, beaconUrl, endpoint != AppInfoPath && endpoint != VersionInfo, log);
    if (measured)
        stalls.reset(new StallWatch);
    if (QTest::currentTestFailed())
        return closeWindow();
    const auto whenDone = qScopeGuard([this] { closeWindow(); });

    const QString path = serverPath(endpoint);
    const auto logged = [&log](const QString& text) { return log.count(text); };
    if (ordering)
        buy();

    if (fault == Fault::Slow) {
        // The request is in and the shop sits on the reply.
        QVERIFY(QTest::qWaitFor([&] { return shop.requestsTo(path).size() == 1; }, ReachMs));
        holdWhile(midway, shop, log, [&] { return shop.answered(path) > 0; });
        if (QTest::currentTestFailed())
            return;
    }

    // The orderings are made by the shop holding the reply that is to come last
    // until the overtaking one has been seen handled here.
    if (endpoint == VersionInfo && fault == Fault::OutOfOrder) {
        // Application 7's request may even reach the shop after 8's was answered.
        QVERIFY(QTest::qWaitFor([&] { return logged(QStringLiteral("goods_info count: 1")) == 1 && shop.held() == 1; }, ReachMs));
        QCOMPARE(logged(QStringLiteral("goods_info count")), 1);
        shop.releaseHeld();
    }
    if (endpoint == PayStatus) {
        switch (fault) {
        case Fault::OutOfOrder:
            QVERIFY(QTest::qWaitFor([&] { return shop.held() == 1; }, ReachMs));
            QVERIFY(QTest::qWaitFor([&] { return logged(Success) > 0; }, ReachMs));
            QCOMPARE(shop.held(), 1);
            shop.releaseHeld();
            break;
        case Fault::LateStatus:
            // While the first poll's "paid" is held back the buyer goes back and orders again.
            QVERIFY(QTest::qWaitFor([&] { return paymentPageShown(); }, ReachMs));
            QVERIFY(QTest::qWaitFor([&] { return shop.held() == 1; }, ReachMs));
            QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("btn_return")), Qt::LeftButton);
            QVERIFY(!paymentPageShown());
            buy();
            QVERIFY(QTest::qWaitFor([&] { return logged(AliShown) == 2; }, ReachMs));
            QVERIFY(paymentPageShown());
            QCOMPARE(shop.held(), 1);
            shop.releaseHeld();
            break;
        case Fault::DuplicateStatus:
            // The first "paid" went out when the second poll came in; the second
            // "paid" goes once the first one has completed the order.
            QVERIFY(QTest::qWaitFor([&] { return logged(Success) > 0; }, ReachMs));
            shop.releaseHeld();
            break;
        default:
            break;
        }
    }
    if (endpoint == Mobile) {
        if (fault == Fault::OutOfOrder) {
            search(QStringLiteral("1111"));
            QVERIFY(QTest::qWaitFor([&] { return shop.held() == 1; }, ReachMs));
            search(QStringLiteral("22222"));
            QVERIFY(QTest::qWaitFor([&] { return lookupRows() == 2; }, ReachMs));
            QCOMPARE(shop.held(), 1);
            shop.releaseHeld();
        } else {
            search(BuyerMobile);
        }
    }
    if (QTest::currentTestFailed())
        return;

    // The WeChat Pay code is decoded when its button is pressed.
    if (endpoint == WxChat && fault == Fault::PictureBomb) {
        QVERIFY(QTest::qWaitFor([&] { return paymentPageShown(); }, ReachMs));
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("btn_wxpay")), Qt::LeftButton);
    }
    if (QTest::currentTestFailed())
        return;

    // Slow replies may come one after another, each 7 s after its poll.
    settle(expect, shop, log, fault == Fault::Slow ? ReachMs + 2 * SlowReplyMs : ReachMs);
    if (QTest::currentTestFailed() || !measured)
        return;

    const qint64 growth = PeakMemory::peakBytes() - memoryBefore;
    const qint64 stalled = stalls->longestMs();
    qInfo("peak memory growth %lld MB, longest stall %lld ms", growth >> 20, stalled);
    QVERIFY2(growth <= expect.maxGrowthBytes, qPrintable(QStringLiteral("grew by %1 MB").arg(growth >> 20)));
    QVERIFY2(stalled <= expect.maxStallMs, qPrintable(QStringLiteral("busy for %1 ms at once").arg(stalled)));
    // And it does answer: a key typed now is in the field at once.
    auto* field = window->findChild<QLineEdit*>(QStringLiteral("lineEdit"));
    field->clear();
    QTest::keyClicks(field, QStringLiteral("1"));
    QCOMPARE(field->text(), QStringLiteral("1"));
}

QTEST_MAIN(TestFaultInjection)
#include "tst_faultinjection.moc"
