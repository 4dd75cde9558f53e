/*
 * Requests the picture on construction and dresses the label only when the reply finishes without
 * an error; otherwise the label keeps its look and size.
 */
#include "net/ImageLoader.h"

#include "net/PictureReader.h"
#include "net/ReplyLimit.h"
#include "net/RequestGate.h"

#include <QLabel>
#include <QNetworkReply>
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
    QNetworkReply* reply = RequestGate::get(url, this);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFinished(reply); });
}

void ImageLoader::onFinished(QNetworkReply* reply)
{
    if (reply->error() == QNetworkReply::NoError) {
        // The box bounds both sides: a 400 x 200 picture for a 100 x 100 box ends up 100 x 50.
        const QPixmap picture = PictureReader::read(ReplyLimit::body(reply), scaledSize, Qt::KeepAspectRatio);
        label->setStyleSheet(styleSheet);
        // A body that is no picture leaves a null pixmap, which scaled() keeps null.
        label->setPixmap(picture.scaled(scaledSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        // Independent of the picture's own size, so the label takes its final size even when the
        // body could not be decoded.
        label->setFixedSize(fixedSize);
    }
    reply->deleteLater();
}
