#pragma once

#include <QtGlobal>

// The process's peak resident memory (VmHWM) since the last reset, in bytes.
// The peak is reset through Linux's /proc/self/clear_refs: on Windows only
// under Wine (see PeakMemory.cpp).
namespace PeakMemory {

// AddressSanitizer keeps freed memory aside (its quarantine, 256 MB by default)
// before reusing it, so under it the peak also holds whatever a test freed
// lately. Bounds on growth add this much in a sanitizer build.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 SanitizerAllowance = 256LL * 1024 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr qint64 SanitizerAllowance = 256LL * 1024 * 1024;
#else
constexpr qint64 SanitizerAllowance = 0;
#endif
#else
constexpr qint64 SanitizerAllowance = 0;
#endif

bool reset();
qint64 peakBytes();
qint64 currentBytes();

} // namespace PeakMemory
