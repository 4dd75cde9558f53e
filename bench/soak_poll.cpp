// Soak of the payment-status poll path against a running shop. The client buys
// one order that is never paid; then the bench drives --cycles poll cycles
// (default 5000). One cycle: a "/order/pay_status/" request for the held order
// posted through the window's own HttpClient (the same call the poll tick
// makes), the real HTTP round trip to the shop, and its reply going through
// HttpClient::replyFinished and MainWindow::handleHttpResponse (status "not
// paid", so the reply is read and ignored, as in a real poll). --parallel
// cycles (default 6, the per-host connection count of the network access
// manager) are kept in flight, because each round trip on loopback mostly waits
// for delayed ACKs. The window's own 2000 ms poll timer keeps running alongside;
// its replies count as cycles too. VmRSS is sampled every --every cycles.
// Prints: "sample CYCLE RSS_KB" lines, cycles, seconds.

#include "api/ShopApi.h"
#include "net/HttpClient.h"
#include "support/LogCapture.h"
#include "support/ProcessProbe.h"
#include "support/WindowDriver.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QEventLoop>

#include <cstdio>

int main(int argc, char** argv)
{
    TestHelpers::LogCapture::discardForProgram();
    QApplication app(argc, argv);
    QCommandLineParser options;
    options.addOption(
        {QStringLiteral("cycles"), QStringLiteral("poll cycles"), QStringLiteral("n"), QStringLiteral("5000")});
    options.addOption(
        {QStringLiteral("every"), QStringLiteral("cycles between samples"), QStringLiteral("n"), QStringLiteral("50")});
    options.addOption(
        {QStringLiteral("parallel"), QStringLiteral("cycles in flight"), QStringLiteral("n"), QStringLiteral("6")});
    options.process(app);
    const int cycles = options.value(QStringLiteral("cycles")).toInt();
    const int every = options.value(QStringLiteral("every")).toInt();
    const int parallel = options.value(QStringLiteral("parallel")).toInt();

    MainWindow window;
    window.setFixedSize(1000, 650);
    window.show();
    WindowDriver driver(window);
    const QString held = WindowDriver::waitFor([&] { return driver.catalogueLoaded(); }, 15000)
        ? driver.buyOrder(QStringLiteral("13800138000"), 15000)
        : QString();
    if (held.isEmpty()) {
        std::printf("error no order held\n");
        return 1;
    }
    HttpClient* client = driver.httpClient();
    const QByteArray body = ShopApi::orderNoRequest(held);

    // Replies arrive after the window's own handling of them (connected later).
    int posted = 0;
    int answered = 0;
    QEventLoop loop;
    const qint64 start = ProcessProbe::monotonicNs();
    std::printf("sample 0 %lld\n", static_cast<long long>(ProcessProbe::residentKb()));
    QObject::connect(client, &HttpClient::responseWithContext, &app,
                     [&](const QByteArray&, const QString& tag, const QVariant& context) {
                         if (tag != QLatin1String("/order/pay_status/") || context.toString() != held)
                             return;
                         ++answered;
                         if (answered % every == 0 && answered <= cycles)
                             std::printf("sample %d %lld\n", answered,
                                         static_cast<long long>(ProcessProbe::residentKb()));
                         if (answered >= cycles) {
                             loop.quit();
                         } else if (posted < cycles) {
                             ++posted;
                             client->postRequest(ShopApi::PayStatusPath, body, held);
                         }
                     });
    QObject::connect(client, &HttpClient::errorOccurred, &app, [&](const QString& error, const QString& tag) {
        std::printf("error %s on %s\n", qPrintable(error), qPrintable(tag));
        loop.exit(1);
    });

    for (; posted < parallel && posted < cycles; ++posted)
        client->postRequest(ShopApi::PayStatusPath, body);
    if (loop.exec() != 0)
        return 1;
    std::printf("cycles %d\nseconds %.3f\n", answered, (ProcessProbe::monotonicNs() - start) / 1e9);
    return 0;
}
