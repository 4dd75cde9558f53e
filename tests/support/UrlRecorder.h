#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

// Stands in for the desktop's browser: while alive it receives every URL that
// QDesktopServices::openUrl would hand to the system for the given schemes.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    explicit UrlRecorder(const QStringList& schemes = {QStringLiteral("http"), QStringLiteral("https"),
                                                       QStringLiteral("file"), QStringLiteral("javascript")});
    ~UrlRecorder() override;

    QList<QUrl> opened() const;
    void clear();

public slots:
    void open(const QUrl& url);

private:
    QStringList schemes;
    QList<QUrl> urls;
};
