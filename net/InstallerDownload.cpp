#include "net/InstallerDownload.h"

#include "net/ReplyLimit.h"
#include "net/RequestGate.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QNetworkReply>
#include <QSaveFile>

InstallerDownload::InstallerDownload(const UpdateManifest& manifest, const QString& folder, QObject* parent)
    : QObject(parent)
    , manifest(manifest)
    , folder(folder)
{
}

void InstallerDownload::start()
{
    // The manifest reader takes only https; checked again where it matters.
    if (!manifest.isValid() || manifest.installerUrl.scheme() != QLatin1String("https")) {
        fail("installer URL is not https");
        return;
    }
    // One byte past the stated size ends the download.
    QNetworkReply* reply = RequestGate::get(manifest.installerUrl, this, manifest.installerSize);
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this](qint64 received, qint64) { emit progress(received, manifest.installerSize); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { replyFinished(reply); });
}

void InstallerDownload::replyFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    if (ReplyLimit::wasCut(reply)) {
        fail("installer larger than stated");
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        qDebug() << "[WARNING] update download failed:" << ReplyLimit::errorString(reply) << status;
        emit failed(QStringLiteral("download failed"));
        return;
    }
    const QByteArray installer = ReplyLimit::body(reply);
    if (installer.size() != manifest.installerSize) {
        fail("installer size differs from the manifest");
        return;
    }
    if (QCryptographicHash::hash(installer, QCryptographicHash::Sha256) != manifest.installerSha256) {
        fail("installer SHA-256 differs from the manifest");
        return;
    }
    // A name of our own: nothing of the URL decides where the file lands.
    const QString path =
        QDir(folder).filePath(QStringLiteral("veskaro-assistant-%1-setup.exe").arg(manifest.version.toString()));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(installer) != installer.size() || !file.commit()) {
        fail("installer could not be saved");
        return;
    }
    qDebug() << "[INFO] update downloaded:" << path;
    emit succeeded(path);
}

void InstallerDownload::fail(const char* reason)
{
    qDebug() << "[WARNING] update download refused:" << reason;
    emit failed(QString::fromLatin1(reason));
}
