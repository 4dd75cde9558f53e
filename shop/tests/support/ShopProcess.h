#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The real veskaro-demo-shop started on free loopback ports with a data
// folder of the test's choosing; the ports are read from its first lines.
class ShopProcess
{
public:
    ShopProcess() = default;
    ~ShopProcess();
    ShopProcess(const ShopProcess &) = delete;
    ShopProcess &operator=(const ShopProcess &) = delete;

    // Starts the shop and waits (bounded) until both listeners are announced.
    bool start(const QString &dataDir, const QStringList &extraArgs = {});
    // SIGTERM, then waits; returns the exit code (-1 when it had to be killed
    // or did not exit normally).
    int stop();

    qint64 processId() const { return process_.processId(); }
    // Waits for the process to end by itself (after a signal the test sent).
    bool waitForExit(int timeoutMs) { return process_.waitForFinished(timeoutMs); }

    int apiPort() const { return apiPort_; }
    int beaconPort() const { return beaconPort_; }
    QString apiBase() const;   // http(s)://127.0.0.1:PORT (no path)
    QString output();          // everything printed so far (stdout and stderr)

    // Runs the shop executable to completion with these arguments.
    static int runToEnd(const QStringList &args, QString *output = nullptr, int timeoutMs = 15000);

private:
    QProcess process_;
    QString output_;
    int apiPort_ = 0;
    int beaconPort_ = 0;
    QString scheme_ = QStringLiteral("http");
};
