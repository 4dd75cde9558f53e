// Reply handling from bytes to widgets: a "/version/info/" reply of 1,000
// versions and a "/order/mobile/" reply of 1,000 orders, each handed to
// MainWindow::handleHttpResponse with its tag, as HttpClient does. The
// "+events" variants also deliver the events the handling left queued
// (layout, polish, deferred deletes), so the widgets are ready to paint.

#include "support/ShopReplies.h"
#include "support/WindowDriver.h"
#include "ui/MainWindow.h"
#include "ui/detailform.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QTableWidget>

#include <memory>

namespace {

constexpr int ListSize = 1000;

QByteArray versionReply()
{
    QJsonArray list;
    for (int i = 0; i < ListSize; ++i) {
        list.append(ShopReplies::version(i + 1, QStringLiteral("专业版 %1").arg(i + 1), QStringLiteral("199.00"),
                                         QStringLiteral("20.00"),
                                         QStringLiteral("http://127.0.0.1:8000/download/v%1.zip").arg(i + 1), true,
                                         QStringLiteral("安装说明 %1").arg(i + 1)));
    }
    return ShopReplies::listReply(list);
}

QByteArray orderReply(int size)
{
    QJsonArray list;
    for (int i = 0; i < size; ++i) {
        list.append(ShopReplies::lookupEntry(QStringLiteral("2024050110203%1").arg(i, 4, 10, QLatin1Char('0')),
                                             QStringLiteral("13800138000"), i % 3 == 0 ? 0 : 2,
                                             QStringLiteral("专业版"), QStringLiteral("199.00"),
                                             QStringLiteral("http://127.0.0.1:8000/download/v%1.zip").arg(i)));
    }
    return ShopReplies::listReply(list);
}

void dispatch(MainWindow& window, const QByteArray& bytes, const char* tag)
{
    QMetaObject::invokeMethod(&window, "handleHttpResponse", Qt::DirectConnection, Q_ARG(QByteArray, bytes),
                              Q_ARG(QString, QString::fromLatin1(tag)));
}

void flushEvents()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Every iteration gets a new window: the version list appends to what is there.
void versionInfo(benchmark::State& state, bool withEvents)
{
    const QByteArray bytes = versionReply();
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<MainWindow>();
        window->setFixedSize(1000, 650);
        window->show();
        flushEvents();
        state.ResumeTiming();

        dispatch(*window, bytes, "/version/info/");
        if (withEvents)
            QCoreApplication::processEvents();

        state.PauseTiming();
        if (WindowDriver(*window).versionChoice()->count() != ListSize)
            state.SkipWithError("versions not shown");
        window.reset();
        flushEvents();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * ListSize);
}

QTableWidget* orderTable()
{
    return WindowDriver::orderTable(WindowDriver::lookupWindow());
}

// One window for all iterations, its order window open; before each iteration
// an empty list clears the table so every iteration fills it from nothing.
void orderList(benchmark::State& state, bool withEvents)
{
    const int size = int(state.range(0));
    const QByteArray bytes = orderReply(size);
    const QByteArray empty = orderReply(0);
    MainWindow window;
    QMetaObject::invokeMethod(&window, "showDetailForm", Qt::DirectConnection);
    flushEvents();
    QTableWidget* table = orderTable();
    if (!table) {
        state.SkipWithError("no order window");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        dispatch(window, empty, "/order/mobile/");
        flushEvents();
        state.ResumeTiming();

        dispatch(window, bytes, "/order/mobile/");
        if (withEvents)
            QCoreApplication::processEvents();

        state.PauseTiming();
        if (table->rowCount() != size)
            state.SkipWithError("orders not shown");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * size);
}

} // namespace

BENCHMARK_CAPTURE(versionInfo, handler, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(versionInfo, handler + events, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(orderList, handler, false)->Arg(ListSize)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(orderList, handler + events, true)->Arg(ListSize)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
