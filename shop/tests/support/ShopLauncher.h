#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The one way tests, tools and benchmarks start the real veskaro-demo-shop:
// on free loopback ports with a data folder of the caller's choosing, waiting
// (bounded) for the ready file the shop writes once both listeners serve,
// and stopped with SIGTERM. Shared by the client's tests and the shop's own
// (which build it without the client), so it needs Qt Core alone.
class ShopLauncher
{
public:
    // The shop built with the tests, unless VESKARO_SHOP_UNDER_TEST names
    // another build (to measure an older shop with the same tests) or the
    // caller names a program.
    explicit ShopLauncher(const QString& program = QString());
    ~ShopLauncher();
    ShopLauncher(const ShopLauncher&) = delete;
    ShopLauncher& operator=(const ShopLauncher&) = delete;

    // Starts the shop and waits until it says it serves. False when it did
    // not start, ended, or said nothing in time; output() says why.
    bool start(const QString& dataDir, const QStringList& extraArgs = {});
    // SIGTERM, then waits; returns the exit code (-1 when it had to be killed
    // or did not exit normally).
    int stop();

    qint64 processId() const { return process.processId(); }
    // Waits for the process to end by itself (after a signal the test sent).
    bool waitForExit(int timeoutMs) { return process.waitForFinished(timeoutMs); }

    QString apiUrl() const { return api; }       // http(s)://127.0.0.1:PORT/api/soft
    QString beaconUrl() const { return beacon; } // http(s)://127.0.0.1:PORT/hc
    QString apiBase() const;                     // http(s)://127.0.0.1:PORT (no path)
    int apiPort() const;
    int beaconPort() const;
    // Everything printed so far (stdout and stderr); reading it also drains
    // the pipe, which a busy shop fills in a few hundred orders.
    QString output();

    static QString defaultProgram();
    // Runs the shop to completion with these arguments.
    static int runToEnd(const QStringList& args, QString* output = nullptr, int timeoutMs = 15000,
                        const QString& program = QString());

private:
    bool readReadyFile();

    QString program;
    QTemporaryDir readyDir;
    QProcess process;
    QString printed;
    QString api;
    QString beacon;
};
