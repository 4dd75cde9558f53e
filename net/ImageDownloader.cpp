/*
 * Requests the picture on construction and, once the reply finishes without an error, decodes it
 * and sets it as the widget's background through the palette.
 */
#include "net/ImageDownloader.h"

#include "net/PictureReader.h"
#include "net/ReplyLimit.h"
#include "net/RequestGate.h"

#include <QBrush>
#include <QNetworkReply>
#include <QPalette>
#include <QPixmap>
#include <QUrl>
#include <QWidget>

ImageDownloader::ImageDownloader(const QUrl& url, QWidget* widget, QObject* parent)
    : QObject(parent)
    , widget(widget)
{
    QNetworkReply* reply = RequestGate::get(url, this);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onImageDownloaded(reply); });
}

void ImageDownloader::onImageDownloaded(QNetworkReply* reply)
{
    if (reply->error() == QNetworkReply::NoError) {
        const QPixmap picture =
            PictureReader::read(ReplyLimit::body(reply), widget->size(), Qt::KeepAspectRatioByExpanding);
        // Covers the widget rather than fitting inside it: a 400 x 200 picture for a 100 x 100
        // widget becomes 200 x 100, and the excess width is not shown.
        const QPixmap scaled = picture.scaled(widget->size(), Qt::KeepAspectRatioByExpanding, Qt::FastTransformation);
        QPalette palette;
        palette.setBrush(QPalette::All, QPalette::Window, QBrush(scaled));
        // Without this flag Qt does not fill a child widget with its Window brush.
        widget->setAutoFillBackground(true);
        widget->setPalette(palette);
    }
    reply->deleteLater();
}
