#include "app/StoreFront.h"

#include "app/DesktopShortcut.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QDebug>
#include <QFont>
#include <QFontDatabase>
#include <QNetworkConfigurationManager>

#ifdef VESKARO_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>

#include <thread>
#endif

// Outside every namespace: the resource macro declares a global function.
static void registerPictures()
{
    Q_INIT_RESOURCE(images);
}

namespace {

// The interface is drawn for "Microsoft YaHei"; where that font is missing, a
// CJK font of the same kind stands in so the Chinese texts render properly.
void substituteMissingUiFont(const QString& family)
{
    if (QFontDatabase().families().contains(family, Qt::CaseInsensitive))
        return;
    QFont::insertSubstitutions(family,
                               {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                                QStringLiteral("Source Han Sans SC"), QStringLiteral("PingFang SC")});
}

#ifdef VESKARO_HAVE_FONTCONFIG
// Reading the font configuration (dozens of XML files and the font caches) is
// the largest single piece of start-up work, and it needs nothing from Qt: it
// runs on its own thread while the application object connects to the display.
// Qt's font database later finds it done. fontconfig sets up its one current
// configuration atomically, so two callers at once cannot break it.
std::thread fontConfigurationLoader;
#endif

void startLoadingFontConfiguration()
{
#ifdef VESKARO_HAVE_FONTCONFIG
    if (!fontConfigurationLoader.joinable())
        fontConfigurationLoader = std::thread([] { FcInit(); });
#endif
}

void waitForFontConfiguration()
{
#ifdef VESKARO_HAVE_FONTCONFIG
    if (fontConfigurationLoader.joinable())
        fontConfigurationLoader.join();
#endif
}

// Every QNetworkAccessManager in Qt 5.15 sets up the deprecated bearer
// management: it loads the connman, NetworkManager and generic bearer plug-ins
// (with the D-Bus library and a connection to the system bus) and blocks until
// each has started on a thread of its own. Posting to the shop needs none of
// it: without a bearer engine Qt sends requests straight away. The process-wide
// configuration manager is created once while no plug-in folder is listed, so it
// finds no engine; then the folders are restored for every other plug-in.
void leaveOutBearerPlugins()
{
    const QStringList pluginFolders = QCoreApplication::libraryPaths();
    QCoreApplication::setLibraryPaths({});
    {
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        QNetworkConfigurationManager withoutEngines;
        QT_WARNING_POP
    }
    QCoreApplication::setLibraryPaths(pluginFolders);
}

} // namespace

namespace StoreFront {

void setApplicationAttributes()
{
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    startLoadingFontConfiguration();
}

void prepareApplication()
{
    // Before anything else looks for plug-ins: the list is empty for a moment.
    leaveOutBearerPlugins();
    waitForFontConfiguration();

    const QString uiFamily = QStringLiteral("Microsoft YaHei");
    substituteMissingUiFont(uiFamily);
    QApplication::setFont(QFont(uiFamily, 8));

    qDebug() << "[DEBUG]程序启动";
    DesktopShortcut::ensure();
    registerPictures();
    qDebug() << "[DEBUG]加载主页面开始";
}

void fixWindowSize(MainWindow& window)
{
    window.setFixedHeight(650);
    window.setFixedWidth(1000);
}

} // namespace StoreFront
