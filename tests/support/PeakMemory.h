#pragma once

#include <QtGlobal>

// The process's peak resident memory (VmHWM) since the last reset, in bytes.
// Linux only: the peak is reset through /proc/self/clear_refs.
namespace PeakMemory {

bool reset();
qint64 peakBytes();
qint64 currentBytes();

} // namespace PeakMemory
