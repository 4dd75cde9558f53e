#pragma once

#include <QByteArray>
#include <QPair>
#include <QVector>
#include <QtGlobal>

// What the kernel says about this process: resident memory (the test toolkit's
// PeakMemory reads it), CPU time and how long ago it was launched. Read from
// /proc and clock_gettime only; on Windows from the process's memory counters,
// times and the performance counter.
class ProcessProbe
{
public:
    // VmRSS and VmHWM of /proc/self/status (under Wine too), in KiB; -1 unread.
    static qint64 residentKb();
    static qint64 peakResidentKb();

    // User plus system time of the whole process, in nanoseconds.
    static qint64 cpuTimeNs();

    // CLOCK_MONOTONIC now, in nanoseconds.
    static qint64 monotonicNs();

    // Milliseconds since the launcher's timestamp (VESKARO_BENCH_T0_NS, taken
    // on CLOCK_MONOTONIC just before it started this process); -1 without one.
    static double msSinceLaunch();

    // Milliseconds since the kernel's start time of this process
    // (/proc/self/stat field 22, clock ticks since boot; 10 ms steps).
    static double msSinceProcessStart();

    // Copies /proc/self/smaps to the file named by VESKARO_BENCH_SMAPS, if set:
    // the per-mapping view behind the memory accounting (bench/account_memory.py).
    static void saveMappings();

    // True when VESKARO_BENCH_STOP_AT_FIRST_FRAME=1: the start-up programs then
    // quit right after their first frame, so that a profiler run (callgrind,
    // strace, perf) covers exactly the start-up.
    static bool stopAtFirstFrame();
};

// Wall-clock time of consecutive start-up steps on CLOCK_MONOTONIC, printed as
// "step_ms NAME MS" lines. Created first thing in main(): its first step is
// "launch_to_main" (from the launcher's stamp) when that stamp is known.
class StepClock
{
public:
    StepClock();

    // Ends the step that began at the previous mark (or at construction).
    void mark(const char* name);
    void print() const;

private:
    qint64 last;
    QVector<QPair<QByteArray, double>> steps;
};
