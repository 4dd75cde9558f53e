// One run of the real Windows program under Wine for the start-up tests: the
// shop unreachable, headless, its console log kept as the bytes Windows wrote
// (in the ANSI code page), read until a test's condition holds.
#pragma once

#include "support/TestHelpers.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QString>

class WineProgramRun
{
public:
    static constexpr int StartTimeoutMs = 30000; // a cold start under Wine takes a few seconds

    explicit WineProgramRun(const QString& executable)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // A program with a GUI entry logs only to the debug channel unless asked.
        env.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        env.insert(QStringLiteral("VESKARO_API_BASE_URL"),
                   QStringLiteral("http://127.0.0.1:%1/api/soft").arg(TestHelpers::closedPort()));
        process.setProcessEnvironment(env);
        process.setProgram(executable);
        process.start();
    }

    ~WineProgramRun() { stop(); }

    WineProgramRun(const WineProgramRun&) = delete;
    WineProgramRun& operator=(const WineProgramRun&) = delete;

    // Reads the log until done() holds; false once the program has ended or
    // the start-up time has run out without it.
    template <typename Done>
    bool waitUntil(Done done)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > StartTimeoutMs || process.state() == QProcess::NotRunning)
                return false;
            process.waitForReadyRead(100);
            raw += process.readAllStandardError();
        }
        return true;
    }

    void stop()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
        raw += process.readAllStandardError();
    }

    QProcess process;
    QByteArray raw;
};
