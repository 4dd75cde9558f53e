#pragma once

// The shop's replies as the client reads them: the envelope and the records
// inside it, with the values tests usually want. Header only, so the fuzz
// targets (which link nothing from tests/) can use it as well.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace ShopReplies {

constexpr int SuccessCode = 20000;

inline const QString& defaultDownloadLink()
{
    static const QString link = QStringLiteral("https://dl.veskaro.test/setup.exe");
    return link;
}

// {"code": code, "msg": msg, "data": data} in one line.
inline QByteArray envelope(const QJsonValue& data, int code = SuccessCode, const QString& msg = QStringLiteral("ok"))
{
    return QJsonDocument(QJsonObject{{QStringLiteral("code"), code},
                                     {QStringLiteral("msg"), msg},
                                     {QStringLiteral("data"), data}})
        .toJson(QJsonDocument::Compact);
}

// A successful reply whose data is {"list": entries}.
inline QByteArray listReply(const QJsonArray& entries)
{
    return envelope(QJsonObject{{QStringLiteral("list"), entries}});
}

// One "/app/info/" entry with each picture at its own URL.
inline QJsonObject app(int id, const QString& logo, const QString& detailLogo, const QString& background,
                       const QString& leftDown, const QString& name, const QString& interview)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("app_name"), name},
            {QStringLiteral("logo"), logo},
            {QStringLiteral("detail_logo"), detailLogo},
            {QStringLiteral("background_image"), background},
            {QStringLiteral("left_down_image"), leftDown},
            {QStringLiteral("interview"), interview}};
}

// One "/app/info/" entry; every picture at the same URL.
inline QJsonObject app(int id, const QString& pictureUrl, const QString& name = QStringLiteral("Veskaro"),
                       const QString& interview = QStringLiteral("Veskaro 让安装变得简单"))
{
    return app(id, pictureUrl, pictureUrl, pictureUrl, pictureUrl, name, interview);
}

// One "/version/info/" entry. Amounts travel as texts.
inline QJsonObject version(int id, const QString& name, const QString& price,
                           const QString& coupon = QStringLiteral("0.00"),
                           const QString& downloadLink = defaultDownloadLink(), bool isCoupon = false,
                           const QString& installDesc = QStringLiteral("next, next, done"))
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("price"), price},
            {QStringLiteral("version"), name},
            {QStringLiteral("install_desc"), installDesc},
            {QStringLiteral("download_link"), downloadLink},
            {QStringLiteral("is_coupon"), isCoupon},
            {QStringLiteral("discount_coupon"), coupon}};
}

// Data of a "/order/wxchat_url/" reply: a new order with its WeChat Pay code.
inline QJsonObject order(const QString& orderNo, bool isPay, const QString& qrCode)
{
    return {
        {QStringLiteral("order_no"), orderNo}, {QStringLiteral("is_pay"), isPay}, {QStringLiteral("qrcode"), qrCode}};
}

// Data of a "/order/ali_url/" reply.
inline QJsonObject qrCode(const QString& qrCode)
{
    return {{QStringLiteral("qrcode"), qrCode}};
}

// Data of a "/order/pay_status/" reply; 2 is paid and then carries the time.
inline QJsonObject payStatus(int status, const QString& updateTime = QStringLiteral("2024-05-01T10:20:30"))
{
    QJsonObject data{{QStringLiteral("status"), status}};
    if (status == 2)
        data.insert(QStringLiteral("update_time"), updateTime);
    return data;
}

// One "/order/mobile/" entry. The amount is a text as the shop sends it; a
// test may hand a number instead.
inline QJsonObject lookupEntry(const QString& orderNo, const QString& mobile, int status = 2,
                               const QString& versionName = QStringLiteral("专业版"),
                               const QJsonValue& price = QStringLiteral("199.00"),
                               const QString& downloadLink = defaultDownloadLink(),
                               const QString& updatedAt = QStringLiteral("2024-05-01T10:20:30"))
{
    return {{QStringLiteral("status"), status},
            {QStringLiteral("order_no"), orderNo},
            {QStringLiteral("mobile"), mobile},
            {QStringLiteral("version"), versionName},
            {QStringLiteral("updated_at"), updatedAt},
            {QStringLiteral("order_price"), price},
            {QStringLiteral("download_link"), downloadLink}};
}

} // namespace ShopReplies
