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
    ShopProcess(const ShopProcess&) = delete;
    ShopProcess& operator=(const ShopProcess&) = delete;

    // Starts the shop and waits (bounded) until both listeners are announced.
    bool start(const QString& dataDir, const QStringList& extraArgs = {});
    // SIGTERM, then waits; returns the exit code (-1 when it had to be killed
    // or did not exit normally).
    int stop();

    qint64 processId() const { return process.processId(); }
    // Waits for the process to end by itself (after a signal the test sent).
    bool waitForExit(int timeoutMs) { return process.waitForFinished(timeoutMs); }

    int apiPort() const { return announcedApiPort; }
    int beaconPort() const { return announcedBeaconPort; }
    QString apiBase() const; // http(s)://127.0.0.1:PORT (no path)
    QString output();        // everything printed so far (stdout and stderr)

    // Runs the shop executable to completion with these arguments.
    static int runToEnd(const QStringList& args, QString* output = nullptr, int timeoutMs = 15000);

private:
    QProcess process;
    QString printed;
    int announcedApiPort = 0;
    int announcedBeaconPort = 0;
    QString scheme = QStringLiteral("http");
};
