#pragma once

#include "api/UpdateManifest.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class InstallerDownload;
class QProgressDialog;
class QWidget;

// "立即更新": downloads the offered installer with a progress bar, lets it run
// only when the check says so (on Windows: InstallerTrust, the signer of the
// running program), starts it and asks the program to close so that the
// installer's upgrade in place can replace the files. Any failure runs
// nothing, logs one line and tells the buyer.
class UpdateInstall : public QObject
{
    Q_OBJECT

public:
    // The check that decides whether the file may run: empty text when it
    // may, else the reason. The launcher starts it; false when it could not.
    using Check = std::function<QString(const QString& installer)>;
    using Launch = std::function<bool(const QString& installer)>;

    // The platform's own: InstallerTrust and the shell on Windows; elsewhere
    // nothing may run (packages come from the package manager there).
    static Check platformCheck();
    static Launch platformLaunch();

    UpdateInstall(QWidget* window, const UpdateManifest& manifest, const QString& folder, Check check, Launch launch);

    void start();

    static QString failureText();

signals:
    // The installer runs; the program should now close.
    void installerStarted();
    void failed();

private:
    void downloaded(const QString& path);
    void fail();
    void closeProgress();

    QWidget* window;
    UpdateManifest manifest;
    QString folder;
    Check check;
    Launch launch;
    InstallerDownload* download = nullptr;
    QPointer<QProgressDialog> progress;
};
