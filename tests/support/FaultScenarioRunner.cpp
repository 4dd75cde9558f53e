/*
 * Plays one row of the fault tables from start to end against a scripted local shop and a real
 * window, and fails the running test when the two disagree with the row. The shop's replies, fault
 * and holds are all set before the window is created, because the window sends its first requests
 * by itself. Then each buyer's step waits for its event, and the outcome is awaited, watched and
 * checked again. One judge, which returns a list of complaints and finds nothing wrong when that
 * list is empty, serves both the midway checks and the end. It ties log, timer and shop together
 * by position: each tick remembers how many log lines existed when it fired.
 */
#include "support/FaultScenarioRunner.h"

#include "api/ShopSettings.h"
#include "support/ShopReplies.h"
#include "support/StallWatch.h"
#include "support/TestHelpers.h"
#include "ui/detailform.h"
#ifdef VESKARO_TEST_ZLIB
#include "support/HostilePictures.h"
#endif

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <climits>

using namespace FaultScenario;
using TestHelpers::LogCapture;

namespace {

// ---------------------------------------------------------------------------
// The shop a scenario plays: one application (two when the scenario reorders
// its versions), one version; the order side is the server's own.

#ifdef VESKARO_TEST_ZLIB
const QString& bombUrl()
{
    // Built on first use and then kept for the whole run, so rows that send the bomb share one
    // encoding. It has the form of a data URL because playShop uses it both ways: whole as a QR
    // code, and cut after the comma as the catalogue's picture.
    static const QString url = QStringLiteral("data:image/png;base64,")
        + QString::fromLatin1(HostilePictures::pngBomb(QSize(8000, 8000)).toBase64());
    return url;
}
#endif

QString hugeWords()
{
    // The spaces give the layout places to break lines, unlike the single unbroken word of
    // HugeText. size() counts UTF-16 units: one repeat is 11 units but 15 bytes in UTF-8, so the
    // text sent is about a third larger than HugeBytes.
    const QString word = QStringLiteral("Veskaro 安装 ");
    return word.repeated(FakeShopServer::HugeBytes / word.size());
}

QJsonArray withNonObjects(const QJsonObject& real)
{
    // The real entry comes last, so a reader that gives up at the first element that is no object
    // never reaches it, and the row notices the missing entry.
    return QJsonArray{1, QStringLiteral("x"), QJsonValue(QJsonValue::Null), true, QJsonArray{}, real};
}

FakeShopServer::Reply jsonReply(const QByteArray& body)
{
    FakeShopServer::Reply reply;
    reply.body = body;
    return reply;
}

} // namespace

FaultScenarioRunner::~FaultScenarioRunner()
{
    // After a finished run the window is already gone; closing again then only resets empty
    // pointers.
    closeWindow();
}

void FaultScenarioRunner::playShop(FakeShopServer& server, const Shop& plan)
{
    using namespace ShopReplies;
    // Holds plan by reference, so it may be called only while playShop runs. The handlers below
    // answer later, during the row, and therefore copy the Content value they need.
    const auto contentOf = [&plan](const QString& endpoint) {
        return endpoint == plan.endpoint ? plan.content : Content::Normal;
    };
    const QString huge(FakeShopServer::HugeBytes, QLatin1Char('A'));
    const QString picture = TestHelpers::pngDataUrl(QSize(120, 60));
    const auto pictureFor = [&](const QString& endpoint) {
#ifdef VESKARO_TEST_ZLIB
        if (contentOf(endpoint) == Content::PictureBomb)
            return bombUrl();
#else
        Q_UNUSED(endpoint)
#endif
        return picture;
    };

    // The catalogue's pictures come over http, the only way the client fetches
    // them; the QR codes stay data URLs, which the client decodes itself.
    FakeShopServer::Reply png;
    // Keeps what follows the first comma: "data:image/png;base64,iVBO" gives "iVBO", which is then
    // decoded to the raw PNG bytes. Base64 text has no comma of its own, so nothing is cut off.
    png.body = QByteArray::fromBase64(pictureFor(AppInfoPath).section(QLatin1Char(','), 1).toLatin1());
    png.contentType = "image/png";
    png.closeConnection = true;
    server.setReply(QStringLiteral("/pics/catalogue.png"), png);
    const QString cataloguePicture = server.url(QStringLiteral("/pics/catalogue.png"));

    const Content appContent = contentOf(AppInfoPath);
    QJsonObject entry = app(7, cataloguePicture);
    if (appContent == Content::HugeText)
        entry.insert(QStringLiteral("app_name"), huge); // kept, never laid out
    if (appContent == Content::HugeShownText)
        entry.insert(QStringLiteral("interview"), hugeWords());
    QJsonArray apps = appContent == Content::NonObjectList ? withNonObjects(entry) : QJsonArray{entry};
    // Two applications make two "/version/info/" requests that can overtake each other.
    if (plan.hold == Hold::FirstApplication)
        apps.append(app(8, cataloguePicture));
    server.setReply(serverPath(AppInfoPath), jsonReply(listReply(apps)));

    const Content versionContent = contentOf(VersionInfo);
    QString name = QStringLiteral("专业版");
    if (versionContent == Content::HugeText)
        name = huge;
    if (versionContent == Content::HugeShownText)
        name = hugeWords();
    // The answer depends on the app_id asked for. Application 7 gets the version whose name the
    // row may blow up, 8 gets a plain one with another name and price, so a mix-up shows in the
    // choice. A body that is not JSON, or has no app_id, reads as 0 and gets an empty list.
    server.setHandler(serverPath(VersionInfo), [versionContent, name](const FakeShopServer::Request& request) {
        const int appId = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("app_id")).toInt();
        if (versionContent == Content::NonObjectList)
            return jsonReply(listReply(withNonObjects(version(5, name, QStringLiteral("199.00")))));
        if (appId == 7)
            return jsonReply(listReply({version(5, name, QStringLiteral("199.00"))}));
        if (appId == 8)
            return jsonReply(listReply({version(6, QStringLiteral("旗舰版"), QStringLiteral("299.00"))}));
        return jsonReply(listReply({}));
    });

    server.serveOrders(contentOf(WxChat) == Content::HugeText ? huge : pictureFor(WxChat));
    server.setReply(serverPath(AliUrl),
                    jsonReply(envelope(qrCode(contentOf(AliUrl) == Content::HugeText ? huge : pictureFor(AliUrl)))));
    server.servePayStatus(
        0, contentOf(PayStatus) == Content::HugeText ? QJsonObject{{QStringLiteral("note"), huge}} : QJsonObject());
    if (plan.firstPollPaid)
        server.payFirstPoll();

    const Content mobileContent = contentOf(Mobile);
    server.setHandler(serverPath(Mobile), [mobileContent, huge](const FakeShopServer::Request& request) {
        const QString mobile =
            QJsonDocument::fromJson(request.body).object().value(QStringLiteral("mobile")).toString();
        QJsonArray list;
        // An even-length search text finds one order, an odd-length one two, so two searches can be told apart.
        const int orders = mobile.size() % 2 == 0 ? 1 : 2;
        // The buyer's number 13800138000 has 11 characters and so yields 13800138000-1 and
        // 13800138000-2; a search for 1380 yields only 1380-1. The search text inside the order
        // number lets a row tell whose result the table shows.
        for (int i = 1; i <= orders; ++i) {
            QJsonObject entry = lookupEntry(QStringLiteral("%1-%2").arg(mobile).arg(i), mobile);
            if (mobileContent == Content::HugeShownText)
                entry.insert(QStringLiteral("version"), hugeWords());
            if (mobileContent == Content::HugeText)
                entry.insert(QStringLiteral("download_link"), huge);
            list.append(entry);
        }
        // An odd-length search has built two entries by now, each with the huge link. Keeping one
        // holds the reply to a single huge text. There is always a first entry, since the loop
        // runs at least once.
        if (mobileContent == Content::HugeText)
            list = QJsonArray{list.first()};
        // Replaces whatever the loop built, so here the length of the search text plays no part:
        // the list has exactly one real order among the non-objects.
        if (mobileContent == Content::NonObjectList)
            list = withNonObjects(lookupEntry(mobile + QStringLiteral("-1"), mobile));
        return jsonReply(listReply(list));
    });

    // The beacon's reply is not read; a 5 MB one still must not hurt.
    server.setReply(
        Beacon,
        jsonReply(envelope(contentOf(Beacon) == Content::HugeText ? QJsonObject{{QStringLiteral("padding"), huge}}
                                                                  : QJsonObject{})));
}

// ---------------------------------------------------------------------------
// Running a row.

void FaultScenarioRunner::openWindow(FakeShopServer& shop, const QString& beaconUrl, const LogCapture& log)
{
    // The order matters: first the addresses go into the environment, then the settings are
    // reloaded, and only then is the window built, so that its first requests go to this row's
    // server and not to the one of the row before.
    qputenv("VESKARO_API_BASE_URL", shop.apiBaseUrl().toUtf8());
    qputenv("VESKARO_BEACON_URL", beaconUrl.toUtf8());
    qputenv("VESKARO_SUPPORT_CHAT_URL", "https://chat.veskaro.test/support");
    ShopSettings::reload();
    window.reset(new MainWindow);
    driver.reset(new WindowDriver(*window));
    // Before any event runs, so no tick of the window's timer is missed.
    pollTicks.reset(new PollTicks(window.get(), [&log] { return log.lines().size(); }));
    QTimer* timer = pollTicks->timer();
    QVERIFY(timer);
    // The default has to be compared before setInterval() below replaces it. Setting the interval
    // of a running QTimer also restarts its countdown, so the first tick comes a full TickMs after
    // that call.
    QCOMPARE(timer->interval(), DefaultPollIntervalMs);
    QVERIFY(timer->isActive());
    QVERIFY(!timer->isSingleShot());
    timer->setInterval(TickMs);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void FaultScenarioRunner::closeWindow()
{
    // The tick counter and the driver were both built on the window, so they go before it does.
    pollTicks.reset();
    driver.reset();
    window.reset();
    // The lookup window has no parent on purpose; rows must not see each other's.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // topLevelWidgets() returns a list of its own, so deleting a widget here does not disturb
        // the loop.
        if (qobject_cast<detailform*>(widget))
            delete widget;
    }
}

bool FaultScenarioRunner::waitTicks(int n, const std::function<bool()>& stopEarly)
{
    // Counts from the present tick: at 12 ticks, waiting for 3 means until 15. If stopEarly ends
    // the wait at 13, the second count check still makes the result false. False therefore means
    // either "stopped early" or "no ticks within ReachMs", and callers look at their own list of
    // complaints first to tell the two apart.
    const int until = pollTicks->count() + n;
    return QTest::qWaitFor([&] { return (stopEarly && stopEarly()) || pollTicks->count() >= until; }, ReachMs)
        && pollTicks->count() >= until;
}

void FaultScenarioRunner::runStep(const Step& step, FakeShopServer& shop, const LogCapture& log)
{
    // Before the buyer acts: a refused request must meet the closed port, not
    // an idle connection the client opened before the shop went away.
    const auto lingeringGone = [&shop] {
        // Polls the shop while events keep running, so the closing of old connections can be
        // handled meanwhile.
        return QTest::qWaitFor([&shop] { return shop.lingeringConnectionsGone(); }, ReachMs);
    };
    switch (step.kind) {
    case Step::Buy: {
        QComboBox* choice = driver->versionChoice();
        QVERIFY2(QTest::qWaitFor([choice] { return choice->count() > 0; }, ReachMs), "no versions to buy");
        QVERIFY(lingeringGone());
        driver->buy(BuyerMobile);
        break;
    }
    case Step::Search: {
        // Searched once the start is over, so the start's requests are all counted.
        QComboBox* choice = driver->versionChoice();
        QVERIFY2(QTest::qWaitFor([choice] { return choice->count() > 0; }, ReachMs), "no versions");
        // The order window stays open between searches, so a second Search step in a row types
        // into the same window. That lets a row have two searches under way at once.
        if (!WindowDriver::lookupWindow())
            QTest::mouseClick(driver->myOrdersButton(), Qt::LeftButton);
        detailform* page = WindowDriver::lookupWindow();
        QVERIFY(page);
        QVERIFY(lingeringGone());
        WindowDriver::search(page, step.text);
        break;
    }
    case Step::Click: {
        QPushButton* button = driver->button(step.text);
        QVERIFY2(button, qPrintable(step.text));
        QVERIFY(lingeringGone());
        QTest::mouseClick(button, Qt::LeftButton);
        break;
    }
    case Step::UntilHeld:
        // Waits for exactly n, not for at least n. If the number of held replies goes past n
        // between two looks, the step fails after ReachMs.
        QVERIFY2(QTest::qWaitFor([&] { return shop.held() == step.n; }, ReachMs),
                 qPrintable(QStringLiteral("%1 held").arg(shop.held())));
        break;
    case Step::StillHeld:
        QCOMPARE(shop.held(), step.n);
        break;
    case Step::UntilLogged:
        // Waiting for "at least" and then comparing exactly makes a surplus fail at once: with n =
        // 2 and three lines logged, the wait ends and the comparison reports 3 against 2, instead
        // of running into the time limit.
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
        // The midway state is first waited for, since the step before may still be taking effect,
        // and only then must it hold without a break. Both waits write into found, so it carries
        // the complaint that ended them.
        QVERIFY2(QTest::qWaitFor([&] { return (found = problems(*step.midway, shop, log, Scope::State)).isEmpty(); },
                                 ReachMs),
                 qPrintable(QStringLiteral("midway state not reached: ") + found.join(QLatin1String("; "))));
        const bool watched =
            waitTicks(step.n, [&] { return !(found = problems(*step.midway, shop, log, Scope::State)).isEmpty(); });
        QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("midway: ") + found.join(QLatin1String("; "))));
        QVERIFY2(watched, "the window's poll timer stopped ticking");
        // More held replies than before are fine: with EveryPaid each further tick can add another
        // one. Fewer means that a reply got out before the Release step.
        QVERIFY2(shop.held() >= heldNow, "a held reply went out by itself");
        break;
    }
    case Step::Release:
        shop.releaseHeld();
        break;
    case Step::PayNow:
        shop.markEveryOrderPaid();
        break;
    case Step::PauseTicks:
        // Waits counted in ticks cannot finish while the timer stands still. A Watch step, and the
        // end of the row, therefore need a ResumeTicks step before them.
        pollTicks->timer()->stop();
        break;
    case Step::ResumeTicks:
        // start() without an argument keeps the interval, so the next tick comes a full TickMs
        // from now.
        pollTicks->timer()->start();
        break;
    }
}

void FaultScenarioRunner::run(const Shop& shop, const Steps& steps, const Expect& expect)
{
#ifndef VESKARO_TEST_ZLIB
    if (shop.content == Content::PictureBomb)
        QSKIP("picture bombs are made with zlib, which this build lacks");
#endif
    // Declared before the server and the window are set up, so the capture begins with the
    // window's first line and outlives both. The tick counter keeps a reference to it until
    // closeWindow() drops that counter.
    LogCapture log;
    FakeShopServer server;
    playShop(server, shop);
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
            return FakeShopServer::isPaidAnswer(reply);
        });
        break;
    case Hold::EachPaidUntilNext:
        // Differs from EveryPaid only in the last argument, true, which lets a held reply go when
        // the next request to the endpoint arrives. Paid answers then come back one poll late.
        server.holdReplies(
            path,
            [](const FakeShopServer::Request&, int, const FakeShopServer::Reply& reply) {
                return FakeShopServer::isPaidAnswer(reply);
            },
            true);
        break;
    case Hold::FirstApplication:
        // Only the reply for application 7 waits; the one for application 8 passes, and so the
        // versions arrive in the reverse of the order the catalogue lists.
        server.holdReplies(path, [](const FakeShopServer::Request& request, int, const FakeShopServer::Reply&) {
            return QJsonDocument::fromJson(request.body).object().value(QStringLiteral("app_id")).toInt() == 7;
        });
        break;
    }

    // A refused request meets a port nobody listens on any more: the shop
    // stops listening right after the request that comes before it.
    QString beaconUrl = server.beaconUrl();
    if (shop.refused) {
        // Maps each endpoint to the request that precedes it. To refuse WxChat, the shop closes
        // upon the version request. The catalogue has nothing before it, so the shop closes before
        // the window opens. The beacon has an address of its own and gets a closed port, while the
        // shop itself keeps serving.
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

    // bounded() sets both limits together, so the growth limit alone tells whether the row is
    // measured. The memory baseline is taken before the window opens, because the limit includes
    // what a first window costs.
    const bool measured = expect.maxGrowthBytes >= 0;
    std::unique_ptr<StallWatch> stalls;
    qint64 memoryBefore = 0;
    if (measured) {
        QVERIFY(PeakMemory::reset());
        memoryBefore = PeakMemory::currentBytes();
    }
    // Runs on every way out from here on, including a failed check. Being declared after the
    // server and the log, it runs before they are destroyed, so the window never outlives the shop
    // it talks to.
    const auto whenDone = qScopeGuard([this, &server] {
        server.releaseHeld();
        closeWindow();
    });
    openWindow(server, beaconUrl, log);
    // A failed QVERIFY returns only from the function it stands in. Without this check after each
    // helper, the row would go on with a window that is half open or a step that did not happen.
    if (QTest::currentTestFailed())
        return;
    // Started only now, so building and first showing the window do not count as a stall.
    if (measured)
        stalls.reset(new StallWatch);

    for (const Step& step : steps) {
        runStep(step, server, log);
        if (QTest::currentTestFailed())
            return;
    }

    settle(expect, server, log);
    if (QTest::currentTestFailed() || !measured)
        return;

    // Peak minus baseline, so memory that was taken and freed again during the row still counts.
    // The shift is only for the message, in whole units of 1048576 bytes: 256000000 bytes print as
    // 244. The limit itself is compared in bytes.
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
    // A line without a quoted number gives an empty string, and so does one with empty quotes.
    static const QRegularExpression quoted(QStringLiteral("获取订单号: \"([^\"]*)\""));
    return quoted.match(line).captured(1);
}

QStringList pollOrders(const QStringList& lines)
{
    // Repeated orders stay in, one entry per poll, because problems() compares this list with the
    // requests one for one.
    QStringList orders;
    for (const QString& line : lines) {
        if (line.contains(PollLine))
            orders << pollOrder(line);
    }
    return orders;
}

} // namespace

// Checks every tick against the log: while an order is held, the line written right after the tick
// began must be a poll; at other times it must not be. Only the first numbered order and the first
// success count, so once a payment is complete no later tick may poll.
QStringList FaultScenarioRunner::pollProblems(const QStringList& lines)
{
    // An order is held from the first order reply with a number until the completion.
    int heldFrom = -1;
    // INT_MAX stands for "not completed yet", which leaves the upper end of the held span open.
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
    const QList<PollTicks::Tick> all = pollTicks->ticks();
    for (int n = 0; n < all.size(); ++n) {
        const PollTicks::Tick& tick = all[n];
        tickStarts.insert(tick.logPosition);
        // The interval the row set; the window itself must not change it.
        if (tick.intervalMs != TickMs || tick.singleShot)
            found << QStringLiteral("poll timer fires every %1 ms%2")
                         .arg(tick.intervalMs)
                         .arg(tick.singleShot ? QStringLiteral(" once") : QString());
        // A tick's position is the index of the next line to be written. With the order line at
        // 10, a tick at 10 fired before it and holds nothing; one at 11 does. With the success at
        // 20, a tick at 20 still came before it and had to poll first.
        const bool held = heldFrom >= 0 && tick.logPosition > heldFrom && tick.logPosition <= completedAt;
        // A tick after which nothing was logged points past the end of the list, hence the size
        // check; it counts as not having polled.
        const bool polled = tick.logPosition < lines.size() && lines[tick.logPosition].contains(PollLine);
        if (held != polled)
            found << QStringLiteral("tick %1 (%2 ms) %3")
                         .arg(n + 1)
                         .arg(tick.atMs)
                         .arg(held ? QStringLiteral("sent no poll for the held order")
                                   : QStringLiteral("polled with no order held"));
    }
    // Catches what the loop over ticks cannot: if a tick at 30 writes its poll at 30 and another
    // poll follows at 31, no tick starts at 31 and the second one is reported.
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].contains(PollLine) && !tickStarts.contains(i))
            found << QStringLiteral("a poll outside a timer tick: %1").arg(lines[i]);
    }
    return found;
}

// The scopes build on each other. Bounds looks only at the timer and at counts above their
// maximum, which no waiting can mend. State adds fixed minimums and what the window shows. Full
// adds the minimums that follow the polls, the values sent and the replies still open.
QStringList FaultScenarioRunner::problems(const Expect& expect, const FakeShopServer& shop, const LogCapture& log,
                                          Scope scope)
{
    // The log first: whatever the shop has seen was sent after its line was written.
    const QStringList lines = log.lines();
    const int polls =
        int(std::count_if(lines.cbegin(), lines.cend(), [](const QString& line) { return line.contains(PollLine); }));
    QStringList found = pollProblems(lines);
    const int paid = shop.paidAnswers();
    // Example with one request per poll: the log shows 5 polls but only 4 have reached the shop.
    // The range is 5..5, so Full complains, while State lets it pass because the fifth may be on
    // its way. Six requests are too many in every scope.
    const auto outside = [scope, paid](int n, const Range& range, int polls) {
        if (n > range.high(polls, paid))
            return true;
        // Lower bounds that follow the polls lag behind them for a moment.
        const bool lowerBound = scope == Scope::Full || (scope == Scope::State && !range.moving());
        return lowerBound && n < range.low(polls, paid);
    };

    // The allowed number of polls is a plain range, not one relative to itself, so 0 is passed as
    // the poll count. A row that names no polls has 0..0 and fails on the first one.
    if (outside(polls, expect.polls, 0))
        found
            << QStringLiteral("%1 polls sent, expected %2..%3").arg(polls).arg(expect.polls.min).arg(expect.polls.max);
    for (const QString& endpoint : Endpoints) {
        // For an endpoint the row does not name, value() returns a default Range, 0..0, so a
        // single stray request exceeds it.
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
        // A line break in the expected text separates parts that must all occur in one log line,
        // in whatever order. The text from failed(WxChat) thus counts lines holding both
        // "urlerror" and "/order/wxchat_url/".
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
    // While a row is still under way the widgets may pass through other states, so Bounds does not
    // judge them.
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
        // A lookup window that exists but is hidden counts as not shown, here and in the check
        // above.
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
        // The key "/order/mobile/ mobile" splits at its first space into the endpoint and the name
        // of the JSON field.
        const QString endpoint = it.key().section(QLatin1Char(' '), 0, 0);
        const QString key = it.key().section(QLatin1Char(' '), 1);
        QStringList values;
        // Going through QVariant turns numbers into text, so an app_id of 7 compares equal to "7";
        // a missing field gives an empty string. Both sides are sorted and keep repeats, so the
        // number of requests matters but not their order.
        for (const FakeShopServer::Request& request : shop.requestsTo(serverPath(endpoint)))
            values << QJsonDocument::fromJson(request.body).object().value(key).toVariant().toString();
        values.sort();
        if (values != it.value())
            found << QStringLiteral("%1 \"%2\" sent: %3, expected %4")
                         .arg(endpoint, key, values.join(QLatin1Char(',')), it.value().join(QLatin1Char(',')));
    }
    QStringList polledOrders = pollOrders(lines);
    polledOrders.sort();
    // Compared only where the row expects one request per poll; elsewhere, as with a refused poll,
    // a line may have no request to match.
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
    // Only after the one-for-one comparison: three polls of one order must match three requests,
    // but the row names that order once.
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
void FaultScenarioRunner::settle(const Expect& expect, const FakeShopServer& shop, const LogCapture& log)
{
    QStringList found;
    QStringList exceeded;
    // Returns true for failure as well as for success, to end the wait early once a maximum is
    // passed. That is why exceeded is checked before the result of each wait.
    const auto reached = [&] {
        exceeded = problems(expect, shop, log, Scope::Bounds);
        if (!exceeded.isEmpty())
            return true;
        found = problems(expect, shop, log, Scope::Full);
        return found.isEmpty();
    };
    const bool inTime = QTest::qWaitFor(reached, ReachMs);
    QVERIFY2(exceeded.isEmpty(), qPrintable(QStringLiteral("on the way: ") + exceeded.join(QLatin1String("; "))));
    QVERIFY2(inTime, qPrintable(QStringLiteral("outcome not reached: ") + found.join(QLatin1String("; "))));

    // Anything retried or sent twice shows in this time.
    const bool watched =
        waitTicks(QuietTicks, [&] { return !(exceeded = problems(expect, shop, log, Scope::Bounds)).isEmpty(); });
    // Checked before watched, because a passed maximum also stops the tick count and would
    // otherwise be reported as a timer that stopped.
    QVERIFY2(exceeded.isEmpty(),
             qPrintable(QStringLiteral("after the outcome: ") + exceeded.join(QLatin1String("; "))));
    QVERIFY2(watched, "the window's poll timer stopped ticking");

    // A poll of the tick just seen may still be on its way. The ticks stop
    // first: on a busy machine a poll can take longer than a tick, and the
    // polls sent would then always run one ahead of those answered.
    if (QTimer* timer = pollTicks->timer())
        timer->stop();
    // With the timer stopped the number of polls stands still, so the requests and answers can
    // catch up with it. The full check then also makes sure that no reply is left open.
    const bool settled = QTest::qWaitFor(reached, ReachMs);
    QVERIFY2(exceeded.isEmpty(), qPrintable(QStringLiteral("at the end: ") + exceeded.join(QLatin1String("; "))));
    QVERIFY2(settled, qPrintable(QStringLiteral("at the end: ") + found.join(QLatin1String("; "))));
}
