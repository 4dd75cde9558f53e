#pragma once

#include "api/UpdateManifest.h"

#include <QObject>
#include <QString>

class QNetworkReply;

// Fetches the installer an accepted manifest names, over https only, and
// keeps it only when it is exactly the file the manifest describes: the reply
// is cut off past the manifest's size, and a file of another size or another
// SHA-256 is thrown away. Each failure is one log line and failed().
//
// What it does not do: decide whether the file may run. That needs the
// installer's Authenticode signature and its signer compared with the running
// program's, which only Windows can check.
class InstallerDownload : public QObject
{
    Q_OBJECT

public:
    InstallerDownload(const UpdateManifest& manifest, const QString& folder, QObject* parent = nullptr);

    void start();

signals:
    void progress(qint64 received, qint64 total);
    // The checked installer, written into the folder.
    void succeeded(const QString& path);
    void failed(const QString& reason);

private:
    void replyFinished(QNetworkReply* reply);
    void fail(const char* reason);

    UpdateManifest manifest;
    QString folder;
};
