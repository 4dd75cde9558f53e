#pragma once

#include <QJsonObject>
#include <QString>

// One purchasable version, one entry of the "/version/info/" list.
struct GoodsInfo
{
    int id = 0;
    double price = 0.0;
    QString version;
    QString installDesc;
    QString downloadLink;
    bool isCoupon = false;
    double discountCoupon = 0.0;

    static GoodsInfo fromJson(const QJsonObject& entry);
};
