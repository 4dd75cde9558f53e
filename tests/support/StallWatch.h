#pragma once

#include <QElapsedTimer>
#include <QTimer>

// Measures the longest gap between ticks of a short timer: the longest time the
// event loop was busy at once, so the longest a window could not have answered
// a key or a click.
class StallWatch
{
public:
    StallWatch();
    // The longest gap so far; a stall still going on counts as well.
    qint64 longestMs();

private:
    QTimer timer;
    QElapsedTimer sinceLast;
    qint64 longest = 0;
};
