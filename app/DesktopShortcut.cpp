#include "app/DesktopShortcut.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace {

// Whether the file itself is there. On Windows QFile::exists() follows a .lnk
// to its target, so a shortcut to a moved program, or any other file of that
// name, would read as missing and be overwritten by QFile::link().
bool fileExists(const QString& path)
{
#ifdef Q_OS_WIN
    return GetFileAttributesW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()))
        != INVALID_FILE_ATTRIBUTES;
#else
    return QFile::exists(path);
#endif
}

} // namespace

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
    if (fileExists(shortcut)) {
        qDebug() << "[INFO]快捷键图标已创建";
        return;
    }
    QFile(executable).link(shortcut);
}

} // namespace DesktopShortcut
