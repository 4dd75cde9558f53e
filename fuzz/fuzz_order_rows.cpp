// Order lookup entries as the shop lists them, turned into table rows, plus the
// two text helpers on arbitrary input.

#include "FuzzCheck.h"
#include "FuzzWholeInput.h"

#include "api/JsonValue.h"
#include "api/OrderRow.h"
#include "api/ResponseEnvelope.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <cstring>

void fuzzWholeInput(const QByteArray& body)
{

    const ResponseEnvelope envelope = ResponseEnvelope::parse(body);
    for (const QJsonObject& entry : JsonValue::readList(envelope.payload, QStringLiteral("list"))) {
        const auto row = OrderRow::fromLookupEntry(entry);
        if (JsonValue::readInt(entry, QStringLiteral("status")) == OrderRow::PayingStatus) {
            FUZZ_CHECK(!row);
            continue;
        }
        FUZZ_CHECK(row && row->size() == OrderRow::ColumnCount);
        FUZZ_CHECK(!row->at(OrderRow::Time).contains(QLatin1Char('T')));
        FUZZ_CHECK(!row->at(OrderRow::Time).contains(QLatin1Char('t')));
        FUZZ_CHECK(row->at(OrderRow::Amount).contains(QLatin1Char('.')));
    }

    // The same bytes as a date-time text: blanking keeps the length.
    const QString text = QString::fromUtf8(body);
    const QString shown = OrderRow::displayTime(text);
    FUZZ_CHECK(shown.size() == text.size());

    // The leading bytes as any double, NaN and infinities included.
    if (static_cast<size_t>(body.size()) >= sizeof(double)) {
        double amount = 0.0;
        std::memcpy(&amount, body.constData(), sizeof amount);
        FUZZ_CHECK(!OrderRow::amountText(amount).isEmpty());
    }
}
