#include "net/ImageLoader.h"

#include "net/PeerChainCheck.h"
#include "net/PictureReader.h"
#include "net/ReplyLimit.h"
#include "net/TrustedAuthorities.h"

#include <QLabel>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QUrl>

ImageLoader::ImageLoader(const QUrl& url, QLabel* label, const QString& styleSheet, int scaledWidth, int scaledHeight,
                         int fixedWidth, int fixedHeight, QObject* parent)
    : QObject(parent)
    , label(label)
    , styleSheet(styleSheet)
    , scaledSize(scaledWidth, scaledHeight)
    , fixedSize(fixedWidth, fixedHeight)
{
    connect(&manager, &QNetworkAccessManager::finished, this, &ImageLoader::onFinished);
    QNetworkRequest request(url);
    ReplyLimit::prepare(request);
    const bool pinned = TrustedAuthorities::applyIfShopOrigin(request);
    QNetworkReply* reply = manager.get(request);
    ReplyLimit::watch(reply);
    PeerChainCheck::watch(reply, pinned);
}

void ImageLoader::onFinished(QNetworkReply* reply)
{
    if (reply->error() == QNetworkReply::NoError) {
        const QPixmap picture = PictureReader::read(ReplyLimit::body(reply), scaledSize, Qt::KeepAspectRatio);
        label->setStyleSheet(styleSheet);
        // A body that is no picture leaves a null pixmap, which scaled() keeps null.
        label->setPixmap(picture.scaled(scaledSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        label->setFixedSize(fixedSize);
    }
    reply->deleteLater();
}
