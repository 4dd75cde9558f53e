#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

struct GoodsInfo;

// A row of the order table: exactly seven texts, in column order
// order number, mobile, version, time, amount, status text, download link.
namespace OrderRow {

enum Column { OrderNo, Mobile, Version, Time, Amount, Status, DownloadLink, ColumnCount };

constexpr int PaidStatus = 2;
constexpr int PayingStatus = 1;

QString paidLookupText(); // "支付完成"
QString unpaidText();     // "未支付"
QString justPaidText();   // "已支付"

// Date-times travel as "2024-05-01T10:20:30"; shown with the separators blanked.
QString displayTime(QString dateTime);

// Amounts are shown with two decimals (199 gives 199.00).
QString amountText(double amount);

// A "/order/mobile/" list entry; none for an order whose payment is under way.
std::optional<QStringList> fromLookupEntry(const QJsonObject& entry);

// The order that has just been paid, shown at the list price.
QStringList forPaidOrder(const QString& orderNo, const QString& mobile, const GoodsInfo& version,
                         const QString& updateTime);

// Whether the row's download button may be used.
bool isPaidStatusText(const QString& statusText);

} // namespace OrderRow
