/*
 * Serialises the request bodies through one helper, which gives them the same layout. Values keep
 * their JSON type: ids and the price travel as numbers, phone and order numbers as strings.
 */
#include "api/ShopApi.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace ShopApi {
namespace {

QByteArray toBody(const QJsonObject& object)
{
    return QJsonDocument(object).toJson();
}

} // namespace

QString applicationName()
{
    return QStringLiteral("Veskaro安装助手");
}

QByteArray appInfoRequest(const QString& appName)
{
    return toBody({{QStringLiteral("app_name"), appName}});
}

QByteArray versionInfoRequest(int appId)
{
    return toBody({{QStringLiteral("app_id"), appId}});
}

QByteArray newOrderRequest(const QString& mobile, int versionId, double price)
{
    // QJsonObject sorts its keys, so the order written here is not the order sent. The price is a
    // number here, unlike the string amounts readAmount expects.
    return toBody({{QStringLiteral("mobile"), mobile},
                   {QStringLiteral("version_id"), versionId},
                   {QStringLiteral("price"), price}});
}

QByteArray orderNoRequest(const QString& orderNo)
{
    return toBody({{QStringLiteral("order_no"), orderNo}});
}

QByteArray ordersByMobileRequest(const QString& mobile)
{
    return toBody({{QStringLiteral("mobile"), mobile}});
}

QByteArray beaconRequest()
{
    return toBody({{QStringLiteral("eid"), QStringLiteral("10")}});
}

} // namespace ShopApi
