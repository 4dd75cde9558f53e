#pragma once

#include <QJsonObject>
#include <QString>

// The product's presentation, one entry of the "/app/info/" list.
struct AppInfo
{
    int id = 0;
    QString appName;
    QString logo;
    QString detailLogo;
    QString backgroundImage;
    QString leftDownImage;
    QString interview;

    static AppInfo fromJson(const QJsonObject& entry);
};
