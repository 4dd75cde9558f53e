/*
 * Reads the system's wall clock in Unix milliseconds and provides one shared instance for ordinary
 * use.
 */
#include "Clock.h"

#include <chrono>

std::int64_t Clock::nowMillis() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

const Clock& Clock::system()
{
    static const Clock clock;
    return clock;
}
