// The client's start-up through the same StoreFront steps as app/main.cpp
// (attributes, font, shortcut step, pictures, MainWindow at its fixed size, show), plus a probe
// that notes the first frame. With a shop to talk to it then waits for the
// catalogue and its pictures and reports the peak resident memory.
// Prints: first_frame_ms, first_frame_stat_ms, first_frame_cpu_ms, step_ms (one line per start-up
// step), catalogue_ms, peak_rss_kb, shown_picture_bytes.
// With VESKARO_BENCH_UPDATE_KEY (the PEM file of the key the shop's update
// manifest is signed with) the update check is armed as app/main.cpp arms it
// in a build that carries a key, and VESKARO_UPDATE_URL / VESKARO_UPDATE_CHECK
// switch it as there; when it is on, the run waits for the check to end before
// the peak is read and also prints update_done_ms and update_offered (1 when
// the offer is on screen).

#include "api/ShopSettings.h"
#include "app/StoreFront.h"
#include "app/UpdateStart.h"
#include "net/UpdateCheck.h"
#include "support/FirstFrameProbe.h"
#include "support/ProcessProbe.h"
#include "support/WindowDriver.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>

namespace {

// UpdateStart::arm with the key from a file: the bench's build carries none.
UpdateStart* armUpdate(QWidget* window)
{
    QFile key(QString::fromLocal8Bit(qgetenv("VESKARO_BENCH_UPDATE_KEY")));
    if (key.fileName().isEmpty() || !key.open(QIODevice::ReadOnly))
        return nullptr;
    const QString url = ShopSettings::updateUrl();
    if (url.isEmpty())
        return nullptr;
    return new UpdateStart(window, key.readAll(), url);
}

} // namespace

int main(int argc, char** argv)
{
    StepClock clock;
    StoreFront::setApplicationAttributes();
    QApplication app(argc, argv);
    clock.mark("application");
    StoreFront::prepareApplication();
    clock.mark("startup_steps");

    MainWindow window;
    StoreFront::fixWindowSize(window);
    clock.mark("window_constructor");

    UpdateStart* update = nullptr;
    bool updateDone = false;
    auto* probe = new FirstFrameProbe(&window);
    WindowDriver driver(window);
    QObject::connect(probe, &FirstFrameProbe::firstFrame, &app, [&] {
        clock.mark("to_first_frame");
        std::printf("first_frame_ms %.3f\nfirst_frame_stat_ms %.3f\nfirst_frame_cpu_ms %.3f\n", probe->msSinceLaunch(),
                    probe->msSinceProcessStart(), probe->cpuMs());
        clock.print();
        std::fflush(stdout);
        if (ProcessProbe::stopAtFirstFrame()) {
            ProcessProbe::saveMappings();
            QCoreApplication::quit();
            return;
        }
        QTimer::singleShot(0, &app, [&] {
            if (!WindowDriver::waitFor([&] { return driver.catalogueLoaded(); }, 15000)) {
                std::printf("error catalogue not loaded\n");
                QCoreApplication::exit(1);
                return;
            }
            std::printf("catalogue_ms %.3f\n", ProcessProbe::msSinceLaunch());
            if (update) {
                if (!WindowDriver::waitFor([&] { return updateDone; }, 15000)) {
                    std::printf("error update check did not end\n");
                    QCoreApplication::exit(1);
                    return;
                }
                std::printf("update_done_ms %.3f\nupdate_offered %d\n", ProcessProbe::msSinceLaunch(),
                            update->offerDialog() ? 1 : 0);
            }
            // Let the pictures be painted before reading the peak: 300 ms, the
            // same spell the bare window gets after its first frame, so the
            // pair is read alike.
            WindowDriver::idle(300);
            ProcessProbe::saveMappings();
            std::printf("peak_rss_kb %lld\nshown_picture_bytes %lld\n",
                        static_cast<long long>(ProcessProbe::peakResidentKb()),
                        static_cast<long long>(driver.shownPictureBytes()));
            QCoreApplication::quit();
        });
    });
    window.show();
    clock.mark("show");
    update = armUpdate(&window);
    if (update)
        QObject::connect(update->findChild<UpdateCheck*>(), &UpdateCheck::finished, &app, [&] { updateDone = true; });
    return app.exec();
}
