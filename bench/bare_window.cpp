// Reference for start-up and memory: an empty QMainWindow of the client's size,
// same Qt, same build type, same high-DPI attributes, nothing else.
// Prints: first_frame_ms, first_frame_stat_ms, first_frame_cpu_ms, step_ms (one line per start-up
// step), peak_rss_kb.

#include "support/FirstFrameProbe.h"
#include "support/ProcessProbe.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    StepClock clock;
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);
    clock.mark("application");

    QMainWindow window;
    window.setFixedHeight(650);
    window.setFixedWidth(1000);
    clock.mark("window_constructor");
    auto* probe = new FirstFrameProbe(&window);
    QObject::connect(probe, &FirstFrameProbe::firstFrame, &app, [&] {
        clock.mark("to_first_frame");
        std::printf("first_frame_ms %.3f\nfirst_frame_stat_ms %.3f\nfirst_frame_cpu_ms %.3f\n", probe->msSinceLaunch(),
                    probe->msSinceProcessStart(), probe->cpuMs());
        clock.print();
        // Now, not at exit: the Windows runner times the line's arrival.
        std::fflush(stdout);
        if (ProcessProbe::stopAtFirstFrame()) {
            ProcessProbe::saveMappings();
            QCoreApplication::quit();
            return;
        }
        // Same settling time as the client gets after its catalogue.
        QTimer::singleShot(300, &app, [] {
            ProcessProbe::saveMappings();
            std::printf("peak_rss_kb %lld\n", static_cast<long long>(ProcessProbe::peakResidentKb()));
            QCoreApplication::quit();
        });
    });
    QTimer::singleShot(20000, &app, [] {
        std::printf("error no first frame\n");
        QCoreApplication::exit(1);
    });
    window.show();
    clock.mark("show");
    return app.exec();
}
