#pragma once

#include "Clock.h"

#include <atomic>
#include <cstdint>

// A clock that moves only when the test moves it.
class ManualClock : public Clock
{
public:
    explicit ManualClock(std::int64_t startMillis)
        : now(startMillis)
    {
    }

    std::int64_t nowMillis() const override { return now; }
    void advance(std::int64_t millis) { now += millis; }

private:
    std::atomic<std::int64_t> now;
};
