#include "net/ImageDownloader.h"

#include "net/PeerChainCheck.h"
#include "net/PictureReader.h"
#include "net/ReplyLimit.h"
#include "net/TrustedAuthorities.h"

#include <QBrush>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPalette>
#include <QPixmap>
#include <QUrl>
#include <QWidget>

ImageDownloader::ImageDownloader(const QUrl& url, QWidget* widget, QObject* parent)
    : QObject(parent)
    , widget(widget)
{
    connect(&manager, &QNetworkAccessManager::finished, this, &ImageDownloader::onImageDownloaded);
    QNetworkRequest request(url);
    ReplyLimit::prepare(request);
    const bool pinned = TrustedAuthorities::applyIfShopOrigin(request);
    QNetworkReply* reply = manager.get(request);
    ReplyLimit::watch(reply);
    PeerChainCheck::watch(reply, pinned);
}

void ImageDownloader::onImageDownloaded(QNetworkReply* reply)
{
    if (reply->error() == QNetworkReply::NoError) {
        const QPixmap picture =
            PictureReader::read(ReplyLimit::body(reply), widget->size(), Qt::KeepAspectRatioByExpanding);
        const QPixmap scaled = picture.scaled(widget->size(), Qt::KeepAspectRatioByExpanding, Qt::FastTransformation);
        QPalette palette;
        palette.setBrush(QPalette::All, QPalette::Window, QBrush(scaled));
        widget->setAutoFillBackground(true);
        widget->setPalette(palette);
    }
    reply->deleteLater();
}
