#pragma once

#include "support/AddressSanitizer.h"

#include <QtGlobal>

// The process's peak resident memory (VmHWM) since the last reset, in bytes.
// The peak is reset through Linux's /proc/self/clear_refs: on Windows only
// under Wine (see PeakMemory.cpp).
namespace PeakMemory {

// AddressSanitizer keeps freed memory aside (its quarantine, 256 MB by default)
// before reusing it, so under it the peak also holds whatever a test freed
// lately. Bounds on growth add this much in a sanitizer build.
constexpr qint64 SanitizerAllowance = UnderAddressSanitizer ? 256LL * 1024 * 1024 : 0;

bool reset();
qint64 peakBytes();
qint64 currentBytes();

} // namespace PeakMemory
