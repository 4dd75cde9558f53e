#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QString>

// Endpoint paths of the shop API and the bodies posted to them. Every body is
// the indented JSON text of one object, exactly as the shop expects it.
namespace ShopApi {

constexpr QLatin1String AppInfoPath("/app/info/");
constexpr QLatin1String VersionInfoPath("/version/info/");
constexpr QLatin1String WxChatUrlPath("/order/wxchat_url/");
constexpr QLatin1String AliUrlPath("/order/ali_url/");
constexpr QLatin1String PayStatusPath("/order/pay_status/");
constexpr QLatin1String OrderMobilePath("/order/mobile/");

// The application's own name, also the window title.
QString applicationName();

QByteArray appInfoRequest(const QString& appName);
QByteArray versionInfoRequest(int appId);
QByteArray newOrderRequest(const QString& mobile, int versionId, double price);
// "/order/ali_url/", "/order/pay_status/" and the WeChat Pay code of an existing order.
QByteArray orderNoRequest(const QString& orderNo);
QByteArray ordersByMobileRequest(const QString& mobile);
QByteArray beaconRequest();

// The "order_no" a request body carries, empty when it carries none.
QString orderNoOfRequest(const QByteArray& body);

} // namespace ShopApi
