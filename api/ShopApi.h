#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QString>

// Endpoint paths of the shop API and the bodies posted to them. Every body is
// the indented JSON text of one object, exactly as the shop expects it.
namespace ShopApi {

// QLatin1String(const char*) measures with strlen, which only GCC folds at
// compile time; taking the length from the array keeps these constexpr for clang.
template <int N>
constexpr QLatin1String pathLiteral(const char (&path)[N])
{
    return QLatin1String(path, N - 1);
}

constexpr QLatin1String AppInfoPath = pathLiteral("/app/info/");
constexpr QLatin1String VersionInfoPath = pathLiteral("/version/info/");
constexpr QLatin1String WxChatUrlPath = pathLiteral("/order/wxchat_url/");
constexpr QLatin1String AliUrlPath = pathLiteral("/order/ali_url/");
constexpr QLatin1String PayStatusPath = pathLiteral("/order/pay_status/");
constexpr QLatin1String OrderMobilePath = pathLiteral("/order/mobile/");

// The application's own name, also the window title.
QString applicationName();

QByteArray appInfoRequest(const QString& appName);
QByteArray versionInfoRequest(int appId);
QByteArray newOrderRequest(const QString& mobile, int versionId, double price);
// "/order/ali_url/", "/order/pay_status/" and the WeChat Pay code of an existing order.
QByteArray orderNoRequest(const QString& orderNo);
QByteArray ordersByMobileRequest(const QString& mobile);
QByteArray beaconRequest();

} // namespace ShopApi
