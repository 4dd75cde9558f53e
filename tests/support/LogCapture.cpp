/*
 * Routes Qt's log messages through one handler that appends to a shared list and then forwards to
 * the chained handler. List and chain are file-wide and guarded by one mutex, so only one
 * LogCapture may exist at a time.
 */
#include "support/LogCapture.h"

#include <QMutex>

namespace TestHelpers {
namespace {

QMutex captureMutex;
QStringList* capturedLines = nullptr;
QtMessageHandler chainedHandler = nullptr;

void captureHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    QtMessageHandler next = nullptr;
    {
        QMutexLocker lock(&captureMutex);
        if (capturedLines)
            capturedLines->append(message);
        next = chainedHandler;
    }
    // Called after the lock is released, since a handler that logs would otherwise deadlock on
    // this non-recursive mutex.
    if (next)
        next(type, context, message);
}

} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&captureMutex);
    Q_ASSERT(!capturedLines);
    capturedLines = new QStringList;
    previous = qInstallMessageHandler(captureHandler);
    chainedHandler = previous;
}

LogCapture::~LogCapture()
{
    // New messages go back to the previous handler before the list is deleted; a call already
    // inside captureHandler then finds a null list and records nothing.
    qInstallMessageHandler(previous);
    QMutexLocker lock(&captureMutex);
    delete capturedLines;
    capturedLines = nullptr;
    chainedHandler = nullptr;
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&captureMutex);
    return *capturedLines;
}

bool LogCapture::contains(const QString& text) const
{
    return count(text) > 0;
}

int LogCapture::count(const QString& text) const
{
    int n = 0;
    for (const QString& line : lines())
        n += line.contains(text) ? 1 : 0;
    return n;
}

void LogCapture::clear()
{
    QMutexLocker lock(&captureMutex);
    capturedLines->clear();
}

void LogCapture::discardForProgram()
{
    QMutexLocker lock(&captureMutex);
    const QtMessageHandler before = qInstallMessageHandler(captureHandler);
    chainedHandler = qEnvironmentVariableIntValue("VESKARO_BENCH_LOG") == 1 ? before : nullptr;
}

} // namespace TestHelpers
