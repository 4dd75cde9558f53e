/*
 * Formats whole cents as decimal text and compares a floating-point yuan amount with them.
 */
#include "Money.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

std::string Money::formatCents(std::int64_t cents)
{
    const char* sign = cents < 0 ? "-" : "";
    // The sign is split off first because -5 / 100 is 0 and would lose it; this way -5 prints as
    // "-0.05".
    const std::int64_t magnitude = std::llabs(cents);
    char text[40];
    std::snprintf(text, sizeof text, "%s%lld.%02lld", sign, static_cast<long long>(magnitude / 100),
                  static_cast<long long>(magnitude % 100));
    return text;
}

bool Money::matchesCents(double yuan, std::int64_t cents)
{
    if (!std::isfinite(yuan))
        return false;
    // Rounding noise stays far below 0.001, while an amount one cent off differs by about 1.
    return std::fabs(yuan * 100.0 - static_cast<double>(cents)) < 0.001;
}
