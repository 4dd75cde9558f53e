#pragma once

#include <cstdint>

// Where the shop reads the time: order and payment stamps, the auto-pay
// delay. The system clock in the shop; tests hand in one they move by hand,
// so that time passes without waiting for it.
class Clock
{
public:
    virtual ~Clock() = default;
    // Unix time in milliseconds.
    virtual std::int64_t nowMillis() const;
    std::int64_t nowEpoch() const { return nowMillis() / 1000; }

    static const Clock& system();
};
