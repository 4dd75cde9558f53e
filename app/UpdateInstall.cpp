/*
 * Downloads an installer, has it checked and launches it, with a progress box over the window
 * meanwhile. start() wires the download to downloaded() and fail(); downloaded() runs the injected
 * check, then the injected launcher, and emits installerStarted() if both agree. A failed
 * download, a refusal and a failed launch all end in fail(), while cancelling ends without either
 * signal.
 */
#include "app/UpdateInstall.h"

#include "net/InstallerDownload.h"
#ifdef Q_OS_WIN
#include "net/InstallerTrust.h"
#endif

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

#ifdef Q_OS_WIN
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#endif

UpdateInstall::Check UpdateInstall::platformCheck()
{
#ifdef Q_OS_WIN
    return [](const QString& installer) {
        const InstallerTrust::Verdict verdict = InstallerTrust::check(installer);
        return verdict == InstallerTrust::Verdict::Trusted ? QString()
                                                           : QString::fromLatin1(InstallerTrust::reason(verdict));
    };
#else
    // A non-empty reason counts as a refusal, so downloaded() deletes the file and never reaches
    // the launcher.
    return [](const QString&) { return QStringLiteral("installs come from the package manager here"); };
#endif
}

UpdateInstall::Launch UpdateInstall::platformLaunch()
{
#ifdef Q_OS_WIN
    // Through the shell, so that an installer for all users can ask for
    // elevation; an installer started with CreateProcess could not.
    return [](const QString& installer) {
        // Held in a named variable because lpFile merely points into it and must stay valid until
        // ShellExecuteExW returns.
        const std::wstring path = QDir::toNativeSeparators(installer).toStdWString();
        SHELLEXECUTEINFOW info = {};
        info.cbSize = sizeof info;
        // Makes the call finish the launch before returning; the program may quit right after
        // installerStarted().
        info.fMask = SEE_MASK_NOASYNC;
        info.lpVerb = L"open";
        info.lpFile = path.c_str();
        info.nShow = SW_SHOWNORMAL;
        return ShellExecuteExW(&info) != FALSE;
    };
#else
    return [](const QString&) { return false; };
#endif
}

// The window becomes the QObject parent and so owns this object. Nothing begins until start(),
// which leaves the caller time to connect to the signals.
UpdateInstall::UpdateInstall(QWidget* window, const UpdateManifest& manifest, const QString& folder, Check check,
                             Launch launch)
    : QObject(window)
    , window(window)
    , manifest(manifest)
    , folder(folder)
    , check(std::move(check))
    , launch(std::move(launch))
{
}

QString UpdateInstall::failureText()
{
    return QStringLiteral("新版本未能安装，没有运行任何程序。请稍后再试。");
}

void UpdateInstall::start()
{
    download = new InstallerDownload(manifest, folder, this);
    progress = new QProgressDialog(QStringLiteral("正在下载新版本 %1…").arg(manifest.version.toString()),
                                   QStringLiteral("取消"), 0, 100, window);
    progress->setObjectName(QStringLiteral("updateProgress"));
    progress->setAccessibleName(QStringLiteral("正在下载新版本"));
    progress->setWindowTitle(QStringLiteral("更新"));
    progress->setAttribute(Qt::WA_DeleteOnClose);
    progress->setMinimumDuration(0);
    // With auto-close or auto-reset on, reaching 100 would already reset the box; it stays until
    // closeProgress().
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setValue(0);
    // 50 of 200 bytes received gives 50 * 100 / 200 = 25. A total of 0 or less is skipped, which
    // also avoids dividing by zero, and the box may already be gone.
    connect(download, &InstallerDownload::progress, this, [this](qint64 received, qint64 total) {
        if (progress && total > 0)
            progress->setValue(int(qBound<qint64>(0, received * 100 / total, 100)));
    });
    connect(progress, &QProgressDialog::canceled, this, [this] {
        qDebug() << "[INFO] update download cancelled";
        delete download; // aborts the reply, its child
        download = nullptr;
    });
    connect(download, &InstallerDownload::succeeded, this, &UpdateInstall::downloaded);
    connect(download, &InstallerDownload::failed, this, [this] { fail(); });
    download->start();
}

// Closing the progress box would say "cancelled"; it is past that.
void UpdateInstall::closeProgress()
{
    if (!progress)
        return;
    // close() makes the box emit canceled(), whose handler would delete the download while its own
    // signal is still being delivered to us.
    disconnect(progress, nullptr, this, nullptr);
    progress->close();
}

void UpdateInstall::downloaded(const QString& path)
{
    closeProgress();
    // An empty text means the file may run; anything else is the reason, which goes to the log and
    // not to the buyer.
    const QString refusal = check(path);
    if (!refusal.isEmpty()) {
        qDebug() << "[WARNING] update not run:" << refusal;
        QFile::remove(path);
        fail();
        return;
    }
    if (!launch(path)) {
        qDebug() << "[WARNING] update not run: the installer could not be started";
        QFile::remove(path);
        fail();
        return;
    }
    qDebug() << "[INFO] update installer started:" << path;
    emit installerStarted();
}

void UpdateInstall::fail()
{
    closeProgress();
    // Emitted ahead of the message box, because exec() blocks here until the buyer dismisses it.
    emit failed();
    QMessageBox box(QMessageBox::Warning, QStringLiteral("更新失败"), failureText(), QMessageBox::Ok, window);
    box.setObjectName(QStringLiteral("updateFailed"));
    box.setAccessibleName(QStringLiteral("更新失败"));
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.exec();
}
