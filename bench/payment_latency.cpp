// Time from the shop marking an order paid to the client showing it as paid,
// over --payments orders (default 20) against a running shop. Each order is
// bought with the buy button; once the payment page shows, the bench waits a
// random part of one poll interval (so payments land at every phase of the
// poll), then pays through the pay URL the QR code holds, on a thread of its
// own. The clock starts when that GET is sent (the order is marked paid while
// it runs) and stops when the order window, visible with the order as its
// row, has repainted its table after the status reply.
// Prints one "latency_ms" line per payment and "pay_call_ms" per pay call.

#include "net/HttpClient.h"
#include "support/LogCapture.h"
#include "support/ProcessProbe.h"
#include "support/WindowDriver.h"
#include "ui/MainWindow.h"
#include "ui/detailform.h"

#include <httplib.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QEvent>
#include <QTableWidget>
#include <QUrl>

#include <atomic>
#include <cstdio>
#include <random>
#include <thread>

namespace {

// Notes the first paint of a widget after arm().
class PaintWatch : public QObject
{
public:
    void arm(QWidget* widget)
    {
        paintedAtNs = -1;
        if (watched != widget) {
            if (watched)
                watched->removeEventFilter(this);
            watched = widget;
            watched->installEventFilter(this);
        }
        armed = true;
    }
    qint64 paintedAtNs = -1;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (armed && object == watched && event->type() == QEvent::Paint) {
            paintedAtNs = ProcessProbe::monotonicNs();
            armed = false;
        }
        return QObject::eventFilter(object, event);
    }

private:
    QWidget* watched = nullptr;
    bool armed = false;
};

} // namespace

int main(int argc, char** argv)
{
    TestHelpers::LogCapture::discardForProgram();
    QApplication app(argc, argv);
    QCommandLineParser options;
    options.addOption(
        {QStringLiteral("payments"), QStringLiteral("number of payments"), QStringLiteral("n"), QStringLiteral("20")});
    options.process(app);
    const int payments = options.value(QStringLiteral("payments")).toInt();

    const QUrl api(qEnvironmentVariable("VESKARO_API_BASE_URL"));
    if (!api.isValid() || api.port() <= 0) {
        std::printf("error VESKARO_API_BASE_URL must name the shop's port\n");
        return 1;
    }

    MainWindow window;
    window.setFixedSize(1000, 650);
    window.show();
    WindowDriver driver(window);
    if (!WindowDriver::waitFor([&] { return driver.catalogueLoaded(); }, 15000)) {
        std::printf("error catalogue not loaded\n");
        return 1;
    }

    // Connected after the window's own connection, so this runs once the
    // window has handled the reply.
    qint64 rowShownNs = -1;
    QString awaited;
    PaintWatch paint;
    QObject::connect(driver.httpClient(), &HttpClient::responseReceived, &app,
                     [&](const QByteArray&, const QString& tag) {
                         if (rowShownNs < 0 && !awaited.isEmpty() && tag == QLatin1String("/order/pay_status/")
                             && WindowDriver::lookupShowsOnly(awaited)) {
                             rowShownNs = ProcessProbe::monotonicNs();
                             paint.arm(WindowDriver::orderTable(WindowDriver::lookupWindow())->viewport());
                         }
                     });

    std::mt19937 random(20240501);
    std::uniform_int_distribution<int> phase(0, 1999);
    for (int i = 0; i < payments; ++i) {
        const QString bought = driver.buyOrder(QStringLiteral("13800138000"), 15000);
        if (bought.isEmpty()) {
            std::printf("error no payment page for payment %d\n", i);
            return 1;
        }
        // Lets the payment land at a random phase of the poll.
        WindowDriver::idle(phase(random));

        awaited = bought;
        rowShownNs = -1;
        std::atomic<qint64> sentNs{0}, doneNs{0};
        std::atomic<int> status{0};
        std::thread payer([&, host = api.host().toStdString(), port = api.port(),
                           path = "/pay/" + awaited.toStdString() + "?method=alipay"] {
            httplib::Client shop(host, port);
            sentNs = ProcessProbe::monotonicNs();
            const auto result = shop.Get(path);
            doneNs = ProcessProbe::monotonicNs();
            status = result ? result->status : -1;
        });
        const bool completed = WindowDriver::waitFor([&] { return rowShownNs >= 0; }, 10000, 50);
        payer.join();
        if (!completed || status != 200) {
            std::printf("error payment %d of order %s: pay status %d, completed %d\n", i, qPrintable(awaited),
                        int(status), int(completed));
            return 1;
        }
        // The table repaints right after the reply; a missing paint (no
        // window system) falls back to the moment the row was in place.
        WindowDriver::waitFor([&] { return paint.paintedAtNs >= 0; }, 500, 1);
        const qint64 shownNs = paint.paintedAtNs >= 0 ? paint.paintedAtNs : rowShownNs;
        std::printf("latency_ms %.3f\npay_call_ms %.3f\n", (shownNs - sentNs) / 1e6, (doneNs - sentNs) / 1e6);
        std::fflush(stdout);
        awaited.clear();
    }
    return 0;
}
