#pragma once

#include <QObject>
#include <QSize>
#include <QString>

class QLabel;
class QNetworkReply;
class QUrl;

// Fetches one picture into a label: fitted into a box with its proportions kept,
// then the label gets a style sheet and a fixed size. Failures are silent.
class ImageLoader : public QObject
{
    Q_OBJECT

public:
    ImageLoader(const QUrl& url, QLabel* label, const QString& styleSheet, int scaledWidth, int scaledHeight,
                int fixedWidth, int fixedHeight, QObject* parent = nullptr);

private slots:
    void onFinished(QNetworkReply* reply);

private:
    QLabel* label;
    QString styleSheet;
    QSize scaledSize;
    QSize fixedSize;
};
