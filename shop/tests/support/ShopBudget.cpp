/*
 * Measures latency percentiles and peak memory for the tests, and raises the open-file limit.
 */
#include "ShopBudget.h"

#include <QFile>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>

namespace ShopBudget {

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 1e9;
    std::sort(values.begin(), values.end());
    // Five values at p = 50 give ceil(2.5) = rank 3, so index 2, the middle one; p = 0 gives the
    // smallest.
    const size_t rank = size_t(std::ceil(p / 100.0 * double(values.size())));
    return values[std::min(values.size() - 1, rank == 0 ? 0 : rank - 1)];
}

long peakMemoryKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // "VmHWM:    5120 kB" yields 5120.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

void raiseFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 4096) {
        // The hard limit caps the new value, as an unprivileged process cannot exceed it.
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4096);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace ShopBudget
