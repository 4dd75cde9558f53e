// The store front against a shop that fails in every way a network can fail.
// Each row is a fault scenario (support/FaultScenario.h): what the shop does,
// what the buyer does and what must follow; FaultScenarioRunner plays it.
//
// The rows are grouped by endpoint into test functions, which CTest runs as
// separate entries side by side.
#include "support/FakeShopServer.h"
#include "support/FaultScenario.h"
#include "support/FaultScenarioRunner.h"
#include "support/PollTicks.h"
#include "support/TestHelpers.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

using namespace FaultScenario;
using TestHelpers::LogCapture;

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
    static void columns();
    static void addRow(const QString& name, const Shop& shop, const Steps& steps, const Expect& expect);
    // One row per transport failure but a refused connection (which has rows
    // of its own, since nothing reaches the shop): the same outcome for each.
    static void transportRows(const Shop& shop, const Steps& steps, const Expect& expect);
    // One row per unreadable body: the same outcome for each.
    static void unreadableRows(const Shop& shop, const Steps& steps, const Expect& expect);

    void runRow();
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
    FaultScenarioRunner runner; // closes its window first
    runner.openWindow(shop, shop.beaconUrl(), log);
    if (QTest::currentTestFailed())
        return;
    PollTicks& ticks = runner.ticks();
    ticks.timer()->setInterval(DefaultPollIntervalMs); // restarts it
    const qint64 restartedAt = ticks.nowMs();
    const int before = ticks.count();
    QVERIFY(runner.waitTicks(2));
    const QList<PollTicks::Tick> seen = ticks.ticks().mid(before);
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

void tst_FaultInjection::runRow()
{
    QFETCH(Shop, shop);
    QFETCH(Steps, steps);
    QFETCH(Expect, expect);
    FaultScenarioRunner().run(shop, steps, expect);
}

QTEST_MAIN(tst_FaultInjection)
#include "tst_faultinjection.moc"
