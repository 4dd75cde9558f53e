#pragma once

#include <QObject>

class QNetworkReply;
class QUrl;
class QWidget;

// Fetches one picture and lays it as a widget's background, scaled to cover the
// widget's size at arrival. Failures are silent.
class ImageDownloader : public QObject
{
    Q_OBJECT

public:
    ImageDownloader(const QUrl& url, QWidget* widget, QObject* parent = nullptr);

private slots:
    void onImageDownloaded(QNetworkReply* reply);

private:
    QWidget* widget;
};
