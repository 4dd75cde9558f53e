/*
 * Counts Qt's log messages and echoes them to stderr only when asked.
 */
#include "LogCapture.h"

#include <cstdio>

namespace {

int lines = 0;
bool passThrough = false;

void handler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    ++lines;
    if (passThrough)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

void LogCapture::install()
{
    // Set before the handler goes in, so it governs the first message too.
    passThrough = qEnvironmentVariableIntValue("VESKARO_BENCH_LOG") == 1;
    qInstallMessageHandler(handler);
}

int LogCapture::lineCount()
{
    return lines;
}
