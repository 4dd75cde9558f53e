#pragma once

#include <cstdint>
#include <string>

// Amounts are kept as whole cents so that prices compare exactly; the wire
// carries them as decimal text ("199.00") or, from the client, as a double.
class Money
{
public:
    static std::string formatCents(std::int64_t cents);
    // True when the yuan amount names exactly these cents, allowing for the
    // rounding noise of a double subtraction such as 199.9 - 20.
    static bool matchesCents(double yuan, std::int64_t cents);
};
