#include "support/PeakMemory.h"

#include <QFile>
#include <QRegularExpression>

namespace PeakMemory {

namespace {

qint64 statusField(const char* name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromLatin1(status.readAll());
    const QRegularExpression field(QStringLiteral("^%1:\\s+(\\d+) kB").arg(QLatin1String(name)),
                                   QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = field.match(text);
    return match.hasMatch() ? match.captured(1).toLongLong() * 1024 : -1;
}

} // namespace

bool reset()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

qint64 peakBytes()
{
    return statusField("VmHWM");
}

qint64 currentBytes()
{
    return statusField("VmRSS");
}

} // namespace PeakMemory
