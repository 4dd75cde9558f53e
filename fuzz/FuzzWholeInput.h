#pragma once

#include <QByteArray>

#include <climits>
#include <cstddef>
#include <cstdint>

// For a fuzz target that reads each input whole, as one reply body, and needs
// no set-up: libFuzzer's two entry points around fuzzWholeInput(), which the
// target defines. Included by that target's one source file. A QByteArray
// holds at most INT_MAX bytes; a larger input is passed over.
void fuzzWholeInput(const QByteArray& body);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size <= static_cast<size_t>(INT_MAX))
        fuzzWholeInput(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    return 0;
}
