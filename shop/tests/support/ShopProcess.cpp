/*
 * Starts the shop as a child process and learns its ports from the lines it prints. start() passes
 * port 0 for both listeners and matches the text gathered so far against one pattern per listener
 * until both are found, the child ends or 10 s pass. The scheme and ports found there feed
 * apiBase() and the port values.
 */
#include "ShopProcess.h"

#include <QElapsedTimer>
#include <QRegularExpression>

namespace {

// The shop built with the tests, unless VESKARO_SHOP_UNDER_TEST names another
// build (to measure an older shop with the same tests for a comparison).
QString shopExecutable()
{
    const QString other = qEnvironmentVariable("VESKARO_SHOP_UNDER_TEST");
    return other.isEmpty() ? QStringLiteral(SHOP_EXECUTABLE) : other;
}

} // namespace

ShopProcess::~ShopProcess()
{
    stop();
}

bool ShopProcess::start(const QString& dataDir, const QStringList& extraArgs)
{
    QStringList args{
        QStringLiteral("--host"),        QStringLiteral("127.0.0.1"), QStringLiteral("--api-port"), QStringLiteral("0"),
        QStringLiteral("--beacon-port"), QStringLiteral("0"),         QStringLiteral("--data-dir"), dataDir};
    args += extraArgs;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(shopExecutable(), args);
    if (!process.waitForStarted(5000))
        return false;

    // MultilineOption lets ^ and $ match at each line, so other output may surround this one. The
    // path after the digits keeps a half-received line from matching with a port cut short.
    const QRegularExpression api(QStringLiteral("^api listening on (https?)://127\\.0\\.0\\.1:(\\d+)/api/soft$"),
                                 QRegularExpression::MultilineOption);
    const QRegularExpression beacon(QStringLiteral("^beacon listening on https?://127\\.0\\.0\\.1:(\\d+)/hc$"),
                                    QRegularExpression::MultilineOption);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        // output() returns everything printed so far, so a line that arrives in two pieces matches
        // once it is whole.
        const QString text = output();
        const auto a = api.match(text);
        const auto b = beacon.match(text);
        // Both must be there, in whichever order they were printed.
        if (a.hasMatch() && b.hasMatch()) {
            scheme = a.captured(1);
            announcedApiPort = a.captured(2).toInt();
            announcedBeaconPort = b.captured(1).toInt();
            return announcedApiPort > 0 && announcedBeaconPort > 0;
        }
        if (process.state() == QProcess::NotRunning)
            return false;
        // Returns early when output arrives, so 200 ms is only the longest pause between checks.
        process.waitForReadyRead(200);
    }
    return false;
}

int ShopProcess::stop()
{
    // Already ended: nothing to signal, and -1 stands for a crash.
    if (process.state() == QProcess::NotRunning)
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    // Collects what the shop printed while shutting down.
    output();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString ShopProcess::apiBase() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(announcedApiPort);
}

QString ShopProcess::output()
{
    // readAll() hands over only what is new, so it is appended to keep the full text.
    printed += QString::fromUtf8(process.readAll());
    return printed;
}

int ShopProcess::runToEnd(const QStringList& args, QString* output, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(shopExecutable(), args);
    // On a time-out the child is killed and reaped, and *output is left as it was.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
