// The client's start-up exactly as app/main.cpp does it (attributes, font,
// shortcut step, pictures, MainWindow at its fixed size, show), plus a probe
// that notes the first frame. With a shop to talk to it then waits for the
// catalogue and its pictures and reports the peak resident memory.
// Prints: first_frame_ms, first_frame_stat_ms, first_frame_cpu_ms, catalogue_ms, peak_rss_kb,
// shown_picture_bytes.

#include "app/DesktopShortcut.h"
#include "support/ClientDriver.h"
#include "support/FirstFrameProbe.h"
#include "support/ProcessProbe.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QDebug>
#include <QFont>
#include <QFontDatabase>
#include <QTimer>

#include <cstdio>

namespace {

// Same as in app/main.cpp, where it is file-local.
void substituteMissingUiFont(const QString& family)
{
    if (QFontDatabase().families().contains(family, Qt::CaseInsensitive))
        return;
    QFont::insertSubstitutions(family, {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                                        QStringLiteral("Source Han Sans SC"), QStringLiteral("PingFang SC")});
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);

    const QString uiFamily = QStringLiteral("Microsoft YaHei");
    substituteMissingUiFont(uiFamily);
    QApplication::setFont(QFont(uiFamily, 8));

    qDebug() << "[DEBUG]程序启动";
    DesktopShortcut::ensure();
    Q_INIT_RESOURCE(images);
    qDebug() << "[DEBUG]加载主页面开始";

    MainWindow window;
    window.setFixedHeight(650);
    window.setFixedWidth(1000);

    auto* probe = new FirstFrameProbe(&window);
    ClientDriver driver(&window);
    QObject::connect(probe, &FirstFrameProbe::firstFrame, &app, [&] {
        std::printf("first_frame_ms %.3f\nfirst_frame_stat_ms %.3f\nfirst_frame_cpu_ms %.3f\n",
                    probe->msSinceLaunch(), probe->msSinceProcessStart(), probe->cpuMs());
        std::fflush(stdout);
        QTimer::singleShot(0, &app, [&] {
            if (!ClientDriver::waitFor([&] { return driver.catalogueLoaded(); }, 15000)) {
                std::printf("error catalogue not loaded\n");
                QCoreApplication::exit(1);
                return;
            }
            std::printf("catalogue_ms %.3f\n", ProcessProbe::msSinceLaunch());
            // Let the pictures be painted before reading the peak.
            ClientDriver::idle(300);
            std::printf("peak_rss_kb %lld\nshown_picture_bytes %lld\n",
                        static_cast<long long>(ProcessProbe::peakResidentKb()),
                        static_cast<long long>(driver.shownPictureBytes()));
            QCoreApplication::quit();
        });
    });
    window.show();
    return app.exec();
}
