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

// Out of line: QSaveFile is only declared in the header. An uncommitted file
// is removed with it.
InstallerDownload::~InstallerDownload() = default;

void InstallerDownload::start()
{
    // The manifest reader takes only https; checked again where it matters.
    if (!manifest.isValid() || manifest.installerUrl.scheme() != QLatin1String("https")) {
        fail("installer URL is not https");
        return;
    }
    // A name of our own: nothing of the URL decides where the file lands.
    file = std::make_unique<QSaveFile>(
        QDir(folder).filePath(QStringLiteral("veskaro-assistant-%1-setup.exe").arg(manifest.version.toString())));
    if (!file->open(QIODevice::WriteOnly)) {
        file.reset();
        fail("installer could not be saved");
        return;
    }
    // Readable by this user alone until it runs.
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // One byte past the stated size ends the download.
    QNetworkReply* reply = RequestGate::get(manifest.installerUrl, this, manifest.installerSize);
    // After the limit's own collector (connected by the gate), so each piece is counted first.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { store(ReplyLimit::take(reply)); });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this](qint64 received, qint64) { emit progress(received, manifest.installerSize); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { replyFinished(reply); });
}

void InstallerDownload::store(const QByteArray& piece)
{
    if (piece.isEmpty() || !file)
        return;
    hash.addData(piece);
    stored += piece.size();
    if (file->write(piece) != piece.size())
        writeFailed = true;
}

void InstallerDownload::replyFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    // What came with the last piece (nothing once the reply is cut off).
    store(ReplyLimit::take(reply));
    if (ReplyLimit::wasCut(reply)) {
        fail("installer larger than stated");
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        qDebug() << "[WARNING] update download failed:" << ReplyLimit::errorString(reply) << status;
        file.reset();
        emit failed(QStringLiteral("download failed"));
        return;
    }
    if (stored != manifest.installerSize) {
        fail("installer size differs from the manifest");
        return;
    }
    if (hash.result() != manifest.installerSha256) {
        fail("installer SHA-256 differs from the manifest");
        return;
    }
    const QString path = file->fileName();
    if (writeFailed || !file->commit()) {
        fail("installer could not be saved");
        return;
    }
    file.reset();
    qDebug() << "[INFO] update downloaded:" << path;
    emit succeeded(path);
}

void InstallerDownload::fail(const char* reason)
{
    // The half-written file goes with it.
    file.reset();
    qDebug() << "[WARNING] update download refused:" << reason;
    emit failed(QString::fromLatin1(reason));
}
