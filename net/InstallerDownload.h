#pragma once

#include "api/UpdateManifest.h"

#include <QCryptographicHash>
#include <QObject>
#include <QString>

#include <memory>

class QNetworkReply;
class QSaveFile;

// Fetches the installer an accepted manifest names, over https only, and
// keeps it only when it is exactly the file the manifest describes: the reply
// is cut off past the manifest's size, and a file of another size or another
// SHA-256 is thrown away. Each failure is one log line and failed().
// The body goes to a temporary file in the folder as it arrives, hashed on the
// way, so the program never holds the installer in memory; the file takes its
// name only once every check has passed, and is deleted on any failure.
//
// What it does not do: decide whether the file may run. That needs the
// installer's Authenticode signature and its signer compared with the running
// program's, which only Windows can check.
class InstallerDownload : public QObject
{
    Q_OBJECT

public:
    InstallerDownload(const UpdateManifest& manifest, const QString& folder, QObject* parent = nullptr);
    ~InstallerDownload() override;

    void start();

signals:
    void progress(qint64 received, qint64 total);
    // The checked installer, written into the folder.
    void succeeded(const QString& path);
    void failed(const QString& reason);

private:
    void replyFinished(QNetworkReply* reply);
    void store(const QByteArray& piece);
    void fail(const char* reason);

    UpdateManifest manifest;
    QString folder;
    std::unique_ptr<QSaveFile> file;
    QCryptographicHash hash{QCryptographicHash::Sha256};
    qint64 stored = 0;
    bool writeFailed = false;
};
