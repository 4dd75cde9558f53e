/*
 * Builds the texts of an order table row from either a lookup entry or an order just paid, with
 * the same time and amount formatting. The two sources use different paid texts, and
 * isPaidStatusText recognises both by comparing text, so rewording must go through the shared text
 * functions.
 */
#include "api/OrderRow.h"

#include "api/GoodsInfo.h"
#include "api/JsonValue.h"

namespace OrderRow {

QString paidLookupText()
{
    return QStringLiteral("支付完成");
}

QString unpaidText()
{
    return QStringLiteral("未支付");
}

QString justPaidText()
{
    return QStringLiteral("已支付");
}

QString displayTime(QString dateTime)
{
    return dateTime.replace(QLatin1Char('T'), QLatin1Char(' ')).replace(QLatin1Char('t'), QLatin1Char(' '));
}

QString amountText(double amount)
{
    return QString::number(amount, 'f', 2);
}

std::optional<QStringList> fromLookupEntry(const QJsonObject& entry)
{
    using namespace JsonValue;
    // A missing or mistyped status reads as 0, which matches neither constant, so that order is
    // still listed, as unpaid.
    const int status = readInt(entry, QStringLiteral("status"));
    if (status == PayingStatus)
        return std::nullopt;
    // Positions follow the Column enum; a new column needs the same place here, in forPaidOrder
    // and in the enum.
    return QStringList{
        readText(entry, QStringLiteral("order_no")),
        readText(entry, QStringLiteral("mobile")),
        readText(entry, QStringLiteral("version")),
        displayTime(readText(entry, QStringLiteral("updated_at"))),
        amountText(readAmount(entry, QStringLiteral("order_price"))),
        status == PaidStatus ? paidLookupText() : unpaidText(),
        readText(entry, QStringLiteral("download_link")),
    };
}

QStringList forPaidOrder(const QString& orderNo, const QString& mobile, const GoodsInfo& version,
                         const QString& updateTime)
{
    return {orderNo,
            mobile,
            version.version,
            displayTime(updateTime),
            amountText(version.price),
            justPaidText(),
            version.downloadLink};
}

bool isPaidStatusText(const QString& statusText)
{
    return statusText == paidLookupText() || statusText == justPaidText();
}

} // namespace OrderRow
