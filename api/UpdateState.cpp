/*
 * Keeps two values in the user's QSettings store and syncs right after writing either.
 * raiseSerial() compares with highestSerial() first, so equal or lower serials leave the store
 * untouched.
 */
#include "api/UpdateState.h"

namespace {

const QString SerialKey = QStringLiteral("update/highest_serial");
const QString LastCheckKey = QStringLiteral("update/last_check");

} // namespace

UpdateState::UpdateState()
    : settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Veskaro"),
               QStringLiteral("veskaro-assistant"))
{
}

qint64 UpdateState::highestSerial() const
{
    bool ok = false;
    const qint64 serial = settings.value(SerialKey).toLongLong(&ok);
    // A missing, non-numeric or negative entry reads as 0, so the first positive serial is
    // accepted.
    return ok && serial > 0 ? serial : 0;
}

void UpdateState::raiseSerial(qint64 serial)
{
    if (serial <= highestSerial())
        return;
    settings.setValue(SerialKey, serial);
    settings.sync();
}

QDateTime UpdateState::lastCheck() const
{
    return QDateTime::fromString(settings.value(LastCheckKey).toString(), Qt::ISODate);
}

void UpdateState::setLastCheck(const QDateTime& when)
{
    // Stored as UTC, so a later time zone change does not shift the interval.
    settings.setValue(LastCheckKey, when.toUTC().toString(Qt::ISODate));
    settings.sync();
}

bool UpdateState::checkDue(const QDateTime& now) const
{
    const QDateTime last = lastCheck();
    // Missing or unparsable text gives an invalid date.
    if (!last.isValid() || last > now)
        return true;
    return last.secsTo(now) >= 24 * 60 * 60;
}
