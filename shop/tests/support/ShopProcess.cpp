#include "ShopProcess.h"

#include <QElapsedTimer>
#include <QRegularExpression>

ShopProcess::~ShopProcess()
{
    stop();
}

bool ShopProcess::start(const QString &dataDir, const QStringList &extraArgs)
{
    QStringList args{QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                     QStringLiteral("--api-port"), QStringLiteral("0"),
                     QStringLiteral("--beacon-port"), QStringLiteral("0"),
                     QStringLiteral("--data-dir"), dataDir};
    args += extraArgs;
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QStringLiteral(SHOP_EXECUTABLE), args);
    if (!process_.waitForStarted(5000))
        return false;

    const QRegularExpression api(QStringLiteral("^api listening on (https?)://127\\.0\\.0\\.1:(\\d+)/api/soft$"),
                                 QRegularExpression::MultilineOption);
    const QRegularExpression beacon(QStringLiteral("^beacon listening on https?://127\\.0\\.0\\.1:(\\d+)/hc$"),
                                    QRegularExpression::MultilineOption);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        const QString text = output();
        const auto a = api.match(text);
        const auto b = beacon.match(text);
        if (a.hasMatch() && b.hasMatch()) {
            scheme_ = a.captured(1);
            apiPort_ = a.captured(2).toInt();
            beaconPort_ = b.captured(1).toInt();
            return apiPort_ > 0 && beaconPort_ > 0;
        }
        if (process_.state() == QProcess::NotRunning)
            return false;
        process_.waitForReadyRead(200);
    }
    return false;
}

int ShopProcess::stop()
{
    if (process_.state() == QProcess::NotRunning)
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished(5000);
        return -1;
    }
    output();
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

QString ShopProcess::apiBase() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(scheme_).arg(apiPort_);
}

QString ShopProcess::output()
{
    output_ += QString::fromUtf8(process_.readAll());
    return output_;
}

int ShopProcess::runToEnd(const QStringList &args, QString *output, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(SHOP_EXECUTABLE), args);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
