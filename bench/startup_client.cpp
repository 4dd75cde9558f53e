// The client's start-up through the same StoreFront steps as app/main.cpp
// (attributes, font, shortcut step, pictures, MainWindow at its fixed size, show), plus a probe
// that notes the first frame. With a shop to talk to it then waits for the
// catalogue and its pictures and reports the peak resident memory.
// Prints: first_frame_ms, first_frame_stat_ms, first_frame_cpu_ms, step_ms (one line per start-up
// step), catalogue_ms, peak_rss_kb, shown_picture_bytes.

#include "app/StoreFront.h"
#include "support/FirstFrameProbe.h"
#include "support/ProcessProbe.h"
#include "support/WindowDriver.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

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
    return app.exec();
}
