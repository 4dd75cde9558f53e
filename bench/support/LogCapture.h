#pragma once

#include <QString>

// Takes over Qt's message channel for a bench program: keeps the last order
// number the client logged and swallows the rest, so thousands of poll lines
// do not flood the terminal (VESKARO_BENCH_LOG=1 passes them through).
class LogCapture
{
public:
    static void install();
    static QString lastOrderNo();
    static int lineCount();
};
