#pragma once

#include <QDateTime>
#include <QSettings>

// The only state the client keeps, per user: the highest manifest serial
// seen and when the last update check ran. In the registry on Windows
// (HKEY_CURRENT_USER\Software\Veskaro\veskaro-assistant) and in the user's
// config folder elsewhere ($XDG_CONFIG_HOME/Veskaro/veskaro-assistant.conf).
class UpdateState
{
public:
    UpdateState();

    qint64 highestSerial() const;
    // Never lowers it.
    void raiseSerial(qint64 serial);

    QDateTime lastCheck() const;
    void setLastCheck(const QDateTime& when);

    // Whether a day has passed since the last check (or none was made, or the
    // clock was set back past it).
    bool checkDue(const QDateTime& now) const;

private:
    QSettings settings;
};
