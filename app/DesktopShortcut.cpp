#include "app/DesktopShortcut.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QStandardPaths>

namespace DesktopShortcut {

void ensure()
{
    const QStringList desktops = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation);
    if (desktops.isEmpty())
        return;

    const QString executable = QCoreApplication::applicationFilePath();
    qDebug() << "[INFO]AppPath:" << executable;

    // On Windows this writes a shell shortcut; elsewhere a symbolic link of the same name.
    const QString shortcut = desktops.first() + QStringLiteral("/Veskaro安装助手.lnk");
    if (QFile::exists(shortcut)) {
        qDebug() << "[INFO]快捷键图标已创建";
        return;
    }
    QFile(executable).link(shortcut);
}

} // namespace DesktopShortcut
