#pragma once

#include "support/AddressSanitizer.h"

#include <QtGlobal>

#include <vector>

// What the shop may spend while attacked or held by slow connections, and how
// the tests measure it.

namespace ShopBudget {

#if VESKARO_ADDRESS_SANITIZER
// AddressSanitizer keeps shadow memory and a quarantine of freed blocks, so
// the shop's resident size says nothing about its own use there; its checks
// also make every request several times slower.
constexpr bool CheckMemory = false;
constexpr double LatencyP99Ms = 300.0;
#else
constexpr bool CheckMemory = true;
constexpr double LatencyP99Ms = 100.0;
#endif
constexpr long MemoryLimitKiB = 64 * 1024;

// The p-th percentile (nearest rank); an empty set counts as hopelessly slow.
double percentile(std::vector<double> values, double p);

// The process's peak resident size (VmHWM) in KiB, -1 when unreadable.
long peakMemoryKiB(qint64 pid);

// Lifts the soft limit on open files to 4096 (or the hard limit) so that 500+
// held sockets fit, in this process and in the children it starts.
void raiseFileLimit();

} // namespace ShopBudget
