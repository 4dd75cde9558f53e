// The slow-connection claims checked with slowhttptest, a tool nobody here
// wrote: slow headers, slow body and slow read, each against both listeners
// at once (500 connections on each), while a buyer's requests measure how
// long a normal answer takes on each listener. Holds: p99 within 100 ms on
// both, no buyer request failing, the shop's peak memory under 64 MiB, and
// the tool's own record showing its connections were really held open.
#include "support/ShopBudget.h"
#include "support/ShopHttp.h"
#include "support/ShopLauncher.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <vector>

using Clock = std::chrono::steady_clock;

using namespace ShopBudget;

namespace {

constexpr int Connections = 500;
constexpr int Seconds = 10;

// The largest "connected" count in slowhttptest's CSV record
// (seconds,closed,pending,connected,service available).
int mostConnected(const QString& csv)
{
    QFile file(csv);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    int most = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> cells = line.split(',');
        if (cells.size() >= 4)
            most = std::max(most, cells[3].trimmed().toInt());
    }
    return most;
}

} // namespace

class tst_ShopSlowHttp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void slowPeersDoNotDelayBuyers_data();
    void slowPeersDoNotDelayBuyers();
};

void tst_ShopSlowHttp::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("slowhttptest")).isEmpty(),
             "slowhttptest (see scripts/install-deps) is needed");
    // slowhttptest inherits the limit and needs a descriptor per connection.
    raiseFileLimit();
}

void tst_ShopSlowHttp::slowPeersDoNotDelayBuyers_data()
{
    QTest::addColumn<QStringList>("mode");
    QTest::addColumn<QString>("apiPath");
    QTest::addColumn<QString>("beaconPath");
    // One byte of header or body per second on every connection.
    QTest::newRow("slow headers") << QStringList{QStringLiteral("-H"), QStringLiteral("-i"),   QStringLiteral("1"),
                                                 QStringLiteral("-t"), QStringLiteral("POST"), QStringLiteral("-x"),
                                                 QStringLiteral("8")}
                                  << "/api/soft/order/pay_status/"
                                  << "/hc";
    QTest::newRow("slow body") << QStringList{QStringLiteral("-B"), QStringLiteral("-i"),    QStringLiteral("1"),
                                              QStringLiteral("-s"), QStringLiteral("65536"), QStringLiteral("-x"),
                                              QStringLiteral("8")}
                               << "/api/soft/order/pay_status/"
                               << "/hc";
    // Reads the reply a few bytes a second through a tiny receive window.
    QTest::newRow("slow read") << QStringList{QStringLiteral("-X"), QStringLiteral("-k"), QStringLiteral("3"),
                                              QStringLiteral("-n"), QStringLiteral("1"),  QStringLiteral("-w"),
                                              QStringLiteral("64"), QStringLiteral("-y"), QStringLiteral("256"),
                                              QStringLiteral("-z"), QStringLiteral("16")}
                               << "/static/detail_logo.png"
                               << "/hc";
}

void tst_ShopSlowHttp::slowPeersDoNotDelayBuyers()
{
    QFETCH(QStringList, mode);
    QFETCH(QString, apiPath);
    QFETCH(QString, beaconPath);

    QTemporaryDir dir;
    ShopLauncher shop;
    QVERIFY2(shop.start(dir.path()), qPrintable(shop.output()));
    const auto order = ShopHttp::postJson(shop.apiPort(), "/api/soft/order/wxchat_url/",
                                          {{"mobile", "13800138000"}, {"version_id", 1}, {"price", 199}});
    QCOMPARE(order.json.value("code", 0), 20000);
    const std::string orderNo = order.json["data"]["order_no"].get<std::string>();

    const struct
    {
        int port;
        QString path;
        const char* name;
    } targets[] = {{shop.apiPort(), apiPath, "api"}, {shop.beaconPort(), beaconPath, "beacon"}};
    std::vector<std::unique_ptr<QProcess>> attackers;
    for (const auto& t : targets) {
        auto tool = std::make_unique<QProcess>();
        tool->setProcessChannelMode(QProcess::MergedChannels);
        // The attacker would sit on another machine; here it shares the two
        // CPUs with the shop and the buyer, so it runs at the lowest priority
        // to measure the shop rather than the tool's own appetite for CPU.
        tool->start(QStringLiteral("nice"),
                    QStringList{QStringLiteral("-n"), QStringLiteral("19"), QStringLiteral("slowhttptest")} + mode
                        + QStringList{QStringLiteral("-c"), QString::number(Connections), QStringLiteral("-r"),
                                      QString::number(Connections), QStringLiteral("-l"), QString::number(Seconds),
                                      QStringLiteral("-p"), QStringLiteral("3"), QStringLiteral("-g"),
                                      QStringLiteral("-o"), dir.filePath(QLatin1String(t.name)), QStringLiteral("-u"),
                                      QStringLiteral("http://127.0.0.1:%1%2").arg(t.port).arg(t.path)});
        QVERIFY(tool->waitForStarted(5000));
        attackers.push_back(std::move(tool));
    }

    // Let the tools open their connections, then measure until they stop.
    QTest::qWait(2000);
    std::vector<double> api;
    std::vector<double> beacon;
    int failed = 0;
    const auto end = Clock::now() + std::chrono::seconds(Seconds - 3);
    while (Clock::now() < end) {
        auto t0 = Clock::now();
        auto reply = ShopHttp::postJson(shop.apiPort(), "/api/soft/order/pay_status/", {{"order_no", orderNo}});
        api.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        failed += reply.json.is_object() && reply.json.value("code", 0) == 20000 ? 0 : 1;
        t0 = Clock::now();
        reply = ShopHttp::postJson(shop.beaconPort(), "/hc", {{"eid", "10"}});
        beacon.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        failed += reply.json.is_object() && reply.json.value("code", 0) == 20000 ? 0 : 1;
        QTest::qWait(25);
        shop.output();
    }
    for (auto& tool : attackers) {
        if (!tool->waitForFinished((Seconds + 20) * 1000)) {
            tool->kill();
            tool->waitForFinished();
        }
    }
    const long peak = peakMemoryKiB(shop.processId());
    const int heldApi = mostConnected(dir.filePath(QStringLiteral("api.csv")));
    const int heldBeacon = mostConnected(dir.filePath(QStringLiteral("beacon.csv")));
    qInfo("%s: api p50 %.1f p99 %.1f max %.1f ms (%zu requests), beacon p50 %.1f p99 %.1f max %.1f ms; "
          "slowhttptest held %d + %d connections; shop peak %ld KiB",
          QTest::currentDataTag(), percentile(api, 50), percentile(api, 99), percentile(api, 100), api.size(),
          percentile(beacon, 50), percentile(beacon, 99), percentile(beacon, 100), heldApi, heldBeacon, peak);

    // The tool must really have held its connections open for this to mean anything.
    QVERIFY2(heldApi >= Connections * 8 / 10, qPrintable(QString::number(heldApi)));
    QVERIFY2(heldBeacon >= Connections * 8 / 10, qPrintable(QString::number(heldBeacon)));
    QCOMPARE(failed, 0);
    QVERIFY2(percentile(api, 99) <= LatencyP99Ms, qPrintable(QString::number(percentile(api, 99))));
    QVERIFY2(percentile(beacon, 99) <= LatencyP99Ms, qPrintable(QString::number(percentile(beacon, 99))));
    QVERIFY(peak > 0);
    if (CheckMemory)
        QVERIFY2(peak < MemoryLimitKiB, qPrintable(QString::number(peak)));
    QElapsedTimer stopping;
    stopping.start();
    QCOMPARE(shop.stop(), 0);
    QVERIFY(stopping.elapsed() < 2000);
}

QTEST_GUILESS_MAIN(tst_ShopSlowHttp)
#include "tst_shopslowhttp.moc"
