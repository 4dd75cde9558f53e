/*
 * A 10 ms timer records the longest gap between its ticks, so an idle loop still reports about 10.
 */
#include "support/StallWatch.h"

#include <algorithm>

StallWatch::StallWatch()
{
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [this] { longest = std::max(longest, sinceLast.restart()); });
    sinceLast.start();
    timer.start();
}

qint64 StallWatch::longestMs()
{
    return std::max(longest, sinceLast.elapsed());
}
