/*
 * Builds a GoodsInfo from one JSON object. Both amounts go through readAmount, which takes only
 * strings, so a bare JSON number there reads as 0, whereas id has to be a JSON number.
 */
#include "api/GoodsInfo.h"

#include "api/JsonValue.h"

GoodsInfo GoodsInfo::fromJson(const QJsonObject& entry)
{
    using namespace JsonValue;
    GoodsInfo goods;
    goods.id = readInt(entry, QStringLiteral("id"));
    goods.price = readAmount(entry, QStringLiteral("price"));
    goods.version = readText(entry, QStringLiteral("version"));
    goods.installDesc = readText(entry, QStringLiteral("install_desc"));
    goods.downloadLink = readText(entry, QStringLiteral("download_link"));
    goods.isCoupon = readFlag(entry, QStringLiteral("is_coupon"));
    goods.discountCoupon = readAmount(entry, QStringLiteral("discount_coupon"));
    return goods;
}
