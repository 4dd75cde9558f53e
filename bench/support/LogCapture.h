#pragma once

#include <QString>

// Takes over Qt's message channel for a bench program: counts and swallows the
// lines, so thousands of poll lines neither flood the terminal nor pile up in
// memory (VESKARO_BENCH_LOG=1 passes them through).
class LogCapture
{
public:
    static void install();
    static int lineCount();
};
