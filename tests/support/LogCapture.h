#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace TestHelpers {

// Takes over Qt's message channels. An object records every line while alive
// and passes each on to the previous handler, so test logs stay readable.
// discardForProgram() instead keeps nothing for the rest of the program, so
// that thousands of poll lines in a benchmark neither flood the terminal nor
// pile up in memory (VESKARO_BENCH_LOG=1 passes them on after all).
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    bool contains(const QString& text) const; // some line contains text
    int count(const QString& text) const;     // lines containing text
    void clear();

    static void discardForProgram();

private:
    QtMessageHandler previous;
};

} // namespace TestHelpers
