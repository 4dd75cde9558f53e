#include "net/ImageDownloader.h"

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
    manager.get(QNetworkRequest(url));
}

void ImageDownloader::onImageDownloaded(QNetworkReply* reply)
{
    if (reply->error() == QNetworkReply::NoError) {
        QPixmap picture;
        picture.loadFromData(reply->readAll());
        const QPixmap scaled = picture.scaled(widget->size(), Qt::KeepAspectRatioByExpanding, Qt::FastTransformation);
        QPalette palette;
        palette.setBrush(QPalette::All, QPalette::Window, QBrush(scaled));
        widget->setAutoFillBackground(true);
        widget->setPalette(palette);
    }
    reply->deleteLater();
}
