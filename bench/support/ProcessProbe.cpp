/*
 * Takes clock and memory readings through one of two platform sections, with shared code below
 * that builds on whichever is compiled. Raw clock values are nanoseconds, divided by 1e6 where
 * milliseconds are handed out, and -1 marks a reading that could not be had. StepClock works on
 * differences of monotonicNs(), each mark closing one step and opening the next.
 */
#include "ProcessProbe.h"

#include "support/PeakMemory.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cstdio>

#ifdef Q_OS_WIN
// Under Wine these read the Unix process behind the Windows one (the peak
// working set is its VmHWM), so the figures compare with those on Linux.
#include <windows.h>

namespace {

qint64 fileTimeNs(const FILETIME& time)
{
    // The two 32-bit halves count units of 100 ns; high 1 and low 0 make 4294967296 units. The
    // high half is widened first because a 32-bit value cannot be shifted by 32.
    return qint64((quint64(time.dwHighDateTime) << 32) | time.dwLowDateTime) * 100;
}

} // namespace

qint64 ProcessProbe::cpuTimeNs()
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return -1;
    return fileTimeNs(kernel) + fileTimeNs(user);
}

qint64 ProcessProbe::monotonicNs()
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    // Computed in double because the integer product would overflow: at 10 MHz, after about 922
    // seconds of counting.
    return qint64(double(now.QuadPart) * 1e9 / double(frequency.QuadPart));
}

double ProcessProbe::msSinceProcessStart()
{
    FILETIME created, exited, kernel, user, now;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return -1.0;
    GetSystemTimePreciseAsFileTime(&now);
    return double(fileTimeNs(now) - fileTimeNs(created)) / 1e6;
}

// No per-mapping view on Windows.
void ProcessProbe::saveMappings() {}

#else
#include <ctime>
#include <unistd.h>

namespace {

qint64 clockNs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

qint64 ProcessProbe::cpuTimeNs()
{
    return clockNs(CLOCK_PROCESS_CPUTIME_ID);
}

qint64 ProcessProbe::monotonicNs()
{
    return clockNs(CLOCK_MONOTONIC);
}

double ProcessProbe::msSinceProcessStart()
{
    QFile file(QStringLiteral("/proc/self/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return -1.0;
    const QByteArray stat = file.readAll();
    // The command name may hold blanks; the fields after it are plain.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // The process id and the bracketed name are cut off, so index 0 is field 3 and 3 + 19 = 22.
    const double startTicks = fields.value(19).toDouble(); // field 22 overall
    const double ticksPerSecond = double(sysconf(_SC_CLK_TCK));
    // Boot time includes suspended time, as the start ticks do; CLOCK_MONOTONIC would fall short
    // after a suspend.
    const double bootTimeNs = double(clockNs(CLOCK_BOOTTIME));
    // With 100 ticks per second, a start at tick 12345 is 123450 ms after boot; read at 123700 ms,
    // the result is 250.
    return (bootTimeNs / 1e6) - startTicks * 1000.0 / ticksPerSecond;
}

void ProcessProbe::saveMappings()
{
    const QString target = qEnvironmentVariable("VESKARO_BENCH_SMAPS");
    if (target.isEmpty())
        return;
    QFile source(QStringLiteral("/proc/self/smaps"));
    QFile copy(target);
    // The target is opened only once the source is, so an unreadable source does not truncate an
    // earlier copy.
    if (source.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly | QIODevice::Truncate))
        copy.write(source.readAll());
}

#endif

namespace {

qint64 kibibytes(qint64 bytes)
{
    // Dividing -1 by 1024 would give 0, hiding the failure as a plausible size.
    return bytes < 0 ? -1 : bytes / 1024;
}

} // namespace

qint64 ProcessProbe::residentKb()
{
    return kibibytes(PeakMemory::currentBytes());
}

qint64 ProcessProbe::peakResidentKb()
{
    return kibibytes(PeakMemory::peakBytes());
}

double ProcessProbe::msSinceLaunch()
{
    bool ok = false;
    // An unset variable reads as an empty string, which fails to parse just as malformed text
    // does.
    const qint64 launched = qEnvironmentVariable("VESKARO_BENCH_T0_NS").toLongLong(&ok);
    if (!ok)
        return -1.0;
    return double(monotonicNs() - launched) / 1e6;
}

bool ProcessProbe::stopAtFirstFrame()
{
    return qEnvironmentVariableIntValue("VESKARO_BENCH_STOP_AT_FIRST_FRAME") == 1;
}

StepClock::StepClock()
    : last(ProcessProbe::monotonicNs())
{
    const double toMain = ProcessProbe::msSinceLaunch();
    // Without a launcher's stamp the value is -1, and the step is left out.
    if (toMain >= 0.0)
        steps.append({QByteArrayLiteral("launch_to_main"), toMain});
}

void StepClock::mark(const char* name)
{
    const qint64 now = ProcessProbe::monotonicNs();
    steps.append({QByteArray(name), double(now - last) / 1e6});
    // Reuses the reading above, so the time spent appending falls into the next step and none is
    // lost between steps.
    last = now;
}

void StepClock::print() const
{
    for (const auto& step : steps)
        std::printf("step_ms %s %.3f\n", step.first.constData(), step.second);
}
