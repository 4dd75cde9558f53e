/*
 * Starts the shop as a child process and learns its addresses from the ready file. start() passes
 * port 0 for both listeners, polls for the file and stores the two URLs, from which the port and
 * base getters are derived. Output is gathered in one growing string whenever output() runs, and
 * stop() ends the child.
 */
#include "ShopLauncher.h"

#include <QElapsedTimer>
#include <QFile>
#include <QUrl>

ShopLauncher::ShopLauncher(const QString& program)
    : program(program.isEmpty() ? defaultProgram() : program)
{
}

ShopLauncher::~ShopLauncher()
{
    stop();
}

QString ShopLauncher::defaultProgram()
{
    const QString other = qEnvironmentVariable("VESKARO_SHOP_UNDER_TEST");
    if (!other.isEmpty())
        return other;
#ifdef VESKARO_SHOP_EXECUTABLE
    return QStringLiteral(VESKARO_SHOP_EXECUTABLE);
#else
    return QStringLiteral("veskaro-demo-shop");
#endif
}

bool ShopLauncher::start(const QString& dataDir, const QStringList& extraArgs)
{
    const QString readyFile = readyDir.filePath(QStringLiteral("ready"));
    // A file left by an earlier start would end the wait at once with the old ports.
    QFile::remove(readyFile);
    api.clear();
    beacon.clear();
    QStringList args{QStringLiteral("--host"),        QStringLiteral("127.0.0.1"),
                     QStringLiteral("--api-port"),    QStringLiteral("0"),
                     QStringLiteral("--beacon-port"), QStringLiteral("0"),
                     QStringLiteral("--data-dir"),    dataDir,
                     QStringLiteral("--ready-file"),  readyFile};
    args += extraArgs;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForStarted(5000)) {
        printed += process.errorString();
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        if (QFile::exists(readyFile))
            return readReadyFile();
        // A shop that ended early will not write the file, so the wait stops before its 10 s are
        // up.
        if (process.state() == QProcess::NotRunning)
            break;
        // Wakes on output too, which is drained while waiting.
        process.waitForReadyRead(20);
        output();
    }
    // Picks up the last lines, which usually tell why the start failed.
    output();
    return false;
}

bool ShopLauncher::readReadyFile()
{
    QFile file(readyDir.filePath(QStringLiteral("ready")));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("api="))
            api = QString::fromUtf8(line.mid(4));
        else if (line.startsWith("beacon="))
            beacon = QString::fromUtf8(line.mid(7));
    }
    // QUrl gives port -1 when the URL is empty or names none, so a missing line counts as failure.
    return apiPort() > 0 && beaconPort() > 0;
}

int ShopLauncher::stop()
{
    // A process that has already ended gets no signal; this also covers the destructor running
    // after an explicit stop().
    if (process.state() == QProcess::NotRunning)
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        // Waits again after the kill so that the child is reaped.
        process.waitForFinished(5000);
        return -1;
    }
    output();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString ShopLauncher::apiBase() const
{
    const QUrl url(api);
    return QStringLiteral("%1://127.0.0.1:%2").arg(url.scheme()).arg(url.port());
}

int ShopLauncher::apiPort() const
{
    return QUrl(api).port();
}

int ShopLauncher::beaconPort() const
{
    return QUrl(beacon).port();
}

QString ShopLauncher::output()
{
    printed += QString::fromUtf8(process.readAll());
    return printed;
}

int ShopLauncher::runToEnd(const QStringList& args, QString* output, int timeoutMs, const QString& program)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program.isEmpty() ? defaultProgram() : program, args);
    // Also false when the program could not be started; then the result is -1 and *output stays
    // untouched.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
