/*
 * Parses, prints and orders four-part versions. The valid flag is set only after all four fields
 * pass, and printing and comparing look at it before the parts.
 */
#include "api/FourPartVersion.h"

#include <QStringList>

FourPartVersion FourPartVersion::parse(const QString& text)
{
    FourPartVersion version;
    const QStringList fields = text.split(QLatin1Char('.'));
    if (fields.size() != 4)
        return version;
    for (int i = 0; i < 4; ++i) {
        // Five digits at most keep toUInt far from overflow: 99999 still converts and is then
        // refused by the 65535 test.
        const QString& field = fields.at(i);
        // Digits only: toUInt alone would take blanks and a leading "+".
        if (field.isEmpty() || field.size() > 5)
            return version;
        for (const QChar c : field) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return version;
        }
        const uint value = field.toUInt();
        if (value > 0xffff)
            return version;
        version.parts[static_cast<size_t>(i)] = static_cast<quint16>(value);
    }
    version.valid = true;
    return version;
}

QString FourPartVersion::toString() const
{
    if (!valid)
        return QString();
    return QStringLiteral("%1.%2.%3.%4").arg(parts[0]).arg(parts[1]).arg(parts[2]).arg(parts[3]);
}

int FourPartVersion::compare(const FourPartVersion& other) const
{
    if (valid != other.valid)
        return valid ? 1 : -1;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i] != other.parts[i])
            return parts[i] < other.parts[i] ? -1 : 1;
    }
    return 0;
}
