// CPU time of an idle client against a running shop, in two phases of
// --seconds each (default 60): catalogue shown and no order held; then an
// order created with the buy button and never paid, so it is polled.
// Prints: idle_cpu_ms, idle_wall_ms, polled_cpu_ms, polled_wall_ms, polls.
// With VESKARO_BENCH_UPDATE_KEY (the PEM file of the key the shop's update
// manifest is signed with) the update check is armed as app/main.cpp arms it,
// so that the idle figures include it: the run waits for its offer and answers
// "稍后", as a buyer who keeps working would, and prints update_offer_ms.

#include "api/ShopSettings.h"
#include "app/UpdateStart.h"
#include "net/HttpClient.h"
#include "support/LogCapture.h"
#include "support/ProcessProbe.h"
#include "support/WindowDriver.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QVector>

#include <cstdio>

namespace {

void measure(const char* name, int seconds)
{
    const qint64 cpu0 = ProcessProbe::cpuTimeNs();
    const qint64 wall0 = ProcessProbe::monotonicNs();
    WindowDriver::idle(seconds * 1000);
    const qint64 cpu = ProcessProbe::cpuTimeNs() - cpu0;
    const qint64 wall = ProcessProbe::monotonicNs() - wall0;
    std::printf("%s_cpu_ms %.3f\n%s_wall_ms %.3f\n", name, cpu / 1e6, name, wall / 1e6);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    TestHelpers::LogCapture::discardForProgram();
    QApplication app(argc, argv);
    QCommandLineParser options;
    options.addOption(
        {QStringLiteral("seconds"), QStringLiteral("length of each phase"), QStringLiteral("s"), QStringLiteral("60")});
    options.process(app);
    const int seconds = options.value(QStringLiteral("seconds")).toInt();

    MainWindow window;
    window.setFixedSize(1000, 650);
    window.show();
    // UpdateStart::arm with the key from a file: the bench's build carries none.
    QFile key(QString::fromLocal8Bit(qgetenv("VESKARO_BENCH_UPDATE_KEY")));
    UpdateStart* update = nullptr;
    if (!key.fileName().isEmpty() && key.open(QIODevice::ReadOnly) && !ShopSettings::updateUrl().isEmpty())
        update = new UpdateStart(&window, key.readAll(), ShopSettings::updateUrl());
    WindowDriver driver(window);
    if (!WindowDriver::waitFor([&] { return driver.catalogueLoaded(); }, 15000)) {
        std::printf("error catalogue not loaded\n");
        return 1;
    }
    if (update) {
        if (!WindowDriver::waitFor([&] { return update->offerDialog() != nullptr; }, 15000)) {
            std::printf("error no update offer\n");
            return 1;
        }
        std::printf("update_offer_ms %.3f\n", ProcessProbe::msSinceLaunch());
        update->offerDialog()->reject();
    }
    // A settling second (painting, the last replies) kept out of the measurement.
    WindowDriver::idle(1000);
    measure("idle", seconds);

    if (driver.buyOrder(QStringLiteral("13800138000"), 15000).isEmpty()) {
        std::printf("error no payment page\n");
        return 1;
    }
    // Reply times show the poll interval as the timer really keeps it.
    QVector<qint64> replies;
    QObject::connect(driver.httpClient(), &HttpClient::responseReceived, &app,
                     [&replies](const QByteArray&, const QString& tag) {
                         if (tag == QLatin1String("/order/pay_status/"))
                             replies.append(ProcessProbe::monotonicNs());
                     });
    // Likewise for the order's own requests.
    WindowDriver::idle(1000);
    replies.clear();
    measure("polled", seconds);
    std::printf("polls %d\n", int(replies.size()));
    for (int i = 1; i < replies.size(); ++i)
        std::printf("poll_gap_ms %.3f\n", (replies[i] - replies[i - 1]) / 1e6);
    return 0;
}
