#include "app/StoreFront.h"

#include "app/DesktopShortcut.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QDebug>
#include <QFont>
#include <QFontDatabase>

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
    QFont::insertSubstitutions(family, {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                                        QStringLiteral("Source Han Sans SC"), QStringLiteral("PingFang SC")});
}

} // namespace

namespace StoreFront {

void setApplicationAttributes()
{
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
}

void prepareApplication()
{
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
