// The shop under load on loopback: N clients for D seconds, each creating
// orders, paying them through the pay link, polling their status and looking
// its orders up. Afterwards every order must be stored exactly once and paid,
// no request may have failed, and the figures are printed (and written to a
// Markdown file when asked). Size from the environment:
//   SHOP_LOAD_CLIENTS (default 20), SHOP_LOAD_SECONDS (default 30),
//   SHOP_LOAD_REPORT  (file that receives the figures as a Markdown table).
#include "support/ShopLauncher.h"
#include "support/ShopStore.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>
#include <vector>

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

struct ClientLog
{
    std::map<std::string, std::vector<double>> latencyMs; // per endpoint
    std::vector<std::string> created;
    std::vector<std::string> failures; // every request that did not answer as it should
};

// One buyer: its own connection settings, its own mobile number.
class Buyer
{
public:
    Buyer(int port, int index, ClientLog& log)
        : http("127.0.0.1", port)
        , mobileNumber("139" + std::to_string(10000000 + index))
        , log(log)
    {
        http.set_connection_timeout(5);
        http.set_read_timeout(15);
        http.set_write_timeout(15);
    }

    void runUntil(Clock::time_point end)
    {
        for (int round = 0; Clock::now() < end; ++round) {
            const int version = 1 + round % 3;
            const json order =
                post("wxchat_url", {{"mobile", mobileNumber}, {"version_id", version}, {"price", 99 + 100 * version}});
            if (!order.is_object())
                continue;
            const std::string orderNo = order.value("order_no", std::string());
            log.created.push_back(orderNo);
            if (!timed(
                    "pay", [&] { return http.Get(("/pay/" + orderNo + "?method=alipay").c_str()); }, 200))
                continue;
            const json status = post("pay_status", {{"order_no", orderNo}});
            if (status.is_object() && status.value("status", 0) != 2)
                log.failures.push_back("order " + orderNo + " not paid after its pay link");
            if (round % 5 == 0)
                post("mobile", {{"mobile", mobileNumber}});
        }
    }

    const std::string& mobile() const { return mobileNumber; }

    json post(const std::string& endpoint, const json& body)
    {
        json data;
        const std::string path = "/api/soft/order/" + endpoint + "/";
        timed(
            endpoint, [&] { return http.Post(path.c_str(), body.dump(4), "application/json"); }, 200,
            [&](const std::string& reply) {
                const json parsed = json::parse(reply, nullptr, false);
                if (!parsed.is_object() || parsed.value("code", 0) != 20000 || !parsed["data"].is_object())
                    return false;
                data = parsed["data"];
                return true;
            });
        return data;
    }

private:
    template <typename Request>
    bool timed(const std::string& endpoint, Request request, int status,
               const std::function<bool(const std::string&)>& accept = {})
    {
        const auto start = Clock::now();
        const httplib::Result result = request();
        log.latencyMs[endpoint].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!result) {
            log.failures.push_back(endpoint + ": " + httplib::to_string(result.error()));
            return false;
        }
        if (result->status != status || (accept && !accept(result->body))) {
            log.failures.push_back(endpoint + ": HTTP " + std::to_string(result->status) + " "
                                   + result->body.substr(0, 200));
            return false;
        }
        return true;
    }

    httplib::Client http;
    std::string mobileNumber;
    ClientLog& log;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(std::ceil(p / 100.0 * double(values.size())));
    return values[std::min(values.size() - 1, rank == 0 ? 0 : rank - 1)];
}

} // namespace

class tst_ShopLoad : public QObject
{
    Q_OBJECT

private slots:
    void ordersUnderLoadAreAllKept();
};

void tst_ShopLoad::ordersUnderLoadAreAllKept()
{
    const int clients = envInt("SHOP_LOAD_CLIENTS", 20);
    const int seconds = envInt("SHOP_LOAD_SECONDS", 30);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ShopLauncher shop;
    QVERIFY2(shop.start(dir.path()), qPrintable(shop.output()));

    std::vector<ClientLog> logs(static_cast<size_t>(clients));
    std::vector<std::unique_ptr<Buyer>> buyers;
    for (int i = 0; i < clients; ++i)
        buyers.push_back(std::make_unique<Buyer>(shop.apiPort(), i, logs[size_t(i)]));
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    std::atomic<int> running{clients};
    std::vector<std::thread> threads;
    for (auto& buyer : buyers)
        threads.emplace_back([&buyer, &running, end] {
            buyer->runUntil(end);
            --running;
        });
    // The shop prints a line or two per order; its pipe must be drained or the
    // shop blocks in printf once the pipe is full (about 300 orders).
    while (running > 0) {
        QTest::qWait(50);
        shop.output();
    }
    for (auto& thread : threads)
        thread.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

    // Figures first, so a failing run still shows them.
    std::map<std::string, std::vector<double>> all;
    std::vector<std::string> failures;
    size_t created = 0;
    for (const ClientLog& log : logs) {
        for (const auto& [endpoint, values] : log.latencyMs)
            all[endpoint].insert(all[endpoint].end(), values.begin(), values.end());
        failures.insert(failures.end(), log.failures.begin(), log.failures.end());
        created += log.created.size();
    }
    size_t requests = 0;
    QString table =
        QStringLiteral("| Request | Count | Per second | p50 ms | p99 ms | max ms |\n|---|---:|---:|---:|---:|---:|\n");
    for (const auto& [endpoint, values] : all) {
        requests += values.size();
        table += QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 |\n")
                     .arg(QString::fromStdString(endpoint == "pay" ? "GET /pay/ORDER"
                                                                   : "POST /api/soft/order/" + endpoint + "/"))
                     .arg(values.size())
                     .arg(double(values.size()) / elapsed, 0, 'f', 1)
                     .arg(percentile(values, 50), 0, 'f', 2)
                     .arg(percentile(values, 99), 0, 'f', 2)
                     .arg(percentile(values, 100), 0, 'f', 2);
    }
    const QString summary =
        QStringLiteral(
            "%1 clients, %2 s: %3 requests in %4 s = %5 requests/s; %6 orders created and paid; %7 failed requests\n")
            .arg(clients)
            .arg(seconds)
            .arg(requests)
            .arg(elapsed, 0, 'f', 1)
            .arg(double(requests) / elapsed, 0, 'f', 1)
            .arg(created)
            .arg(failures.size());
    qInfo().noquote() << "\n" + summary + table;
    const QString report = qEnvironmentVariable("SHOP_LOAD_REPORT");
    if (!report.isEmpty()) {
        QFile file(report);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write((summary + QLatin1Char('\n') + table).toUtf8());
    }

    for (size_t i = 0; i < failures.size() && i < 10; ++i)
        qWarning("%s", failures[i].c_str());
    QVERIFY(created > 0);

    // Every order once, every order paid: through the API and in the file.
    std::set<std::string> numbers;
    for (size_t i = 0; i < buyers.size(); ++i) {
        const json listed = buyers[i]->post("mobile", {{"mobile", buyers[i]->mobile()}});
        QVERIFY(listed.is_object());
        std::multiset<std::string> seen;
        for (const json& entry : listed["list"]) {
            seen.insert(entry.value("order_no", std::string()));
            QCOMPARE(entry.value("status", 0), 2);
        }
        const std::multiset<std::string> expected(logs[i].created.begin(), logs[i].created.end());
        // An order whose creation reply was lost is stored but was never paid.
        QVERIFY2(std::includes(seen.begin(), seen.end(), expected.begin(), expected.end()),
                 buyers[i]->mobile().c_str());
        QCOMPARE(seen.size(), expected.size());
        numbers.insert(expected.begin(), expected.end());
    }
    QCOMPARE(numbers.size(), created);
    ShopStore store((dir.path() + QStringLiteral("/shop.sqlite3")).toStdString());
    QCOMPARE(store.orderCount(), std::int64_t(created));
    QCOMPARE(store.scalar("SELECT COUNT(DISTINCT order_no) FROM orders"), std::int64_t(created));
    QCOMPARE(store.scalar("SELECT COUNT(*) FROM orders WHERE status = 2"), std::int64_t(created));
    QCOMPARE(shop.stop(), 0);
    // Checked last so that the storage checks above still run after a failed request.
    QCOMPARE(int(failures.size()), 0);
}

QTEST_GUILESS_MAIN(tst_ShopLoad)
#include "tst_shopload.moc"
