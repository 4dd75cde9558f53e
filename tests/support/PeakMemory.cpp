#include "support/PeakMemory.h"

#include <QFile>
#include <QRegularExpression>

#ifdef Q_OS_WIN
#include <windows.h>
#include <psapi.h>
#endif

namespace PeakMemory {

#ifdef Q_OS_WIN

// Windows keeps the peak working set for the life of the process and offers
// no way to reset it. Under Wine a Windows process is a Linux process too,
// whose counters Wine reports (the peak is VmHWM), and Linux's reset file is
// on drive Z:; on Windows itself reset() says it cannot.
bool reset()
{
    QFile refs(QStringLiteral("Z:/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly | QIODevice::Append) && refs.write("5") == 1;
}

namespace {

qint64 counter(SIZE_T PROCESS_MEMORY_COUNTERS::*field)
{
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return -1;
    return qint64(counters.*field);
}

} // namespace

qint64 peakBytes()
{
    return counter(&PROCESS_MEMORY_COUNTERS::PeakWorkingSetSize);
}

qint64 currentBytes()
{
    return counter(&PROCESS_MEMORY_COUNTERS::WorkingSetSize);
}

#else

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

#endif

} // namespace PeakMemory
