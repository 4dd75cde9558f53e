#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class MainWindow;

// Watches the main window's own repeating poll timer from outside: every time
// it fires, records when, its interval, and how many log lines had been written
// before it. A poll sent in a tick writes its line first thing in that tick, so
// the lines can be matched to ticks afterwards without any clock of our own.
class PollTicks : public QObject
{
    Q_OBJECT

public:
    struct Tick
    {
        qint64 atMs = 0;
        int logPosition = 0; // index the tick's first log line gets
        int intervalMs = 0;
        bool singleShot = false;
    };

    // logSize: how many log lines have been written so far (none: always 0).
    explicit PollTicks(const MainWindow* window, std::function<int()> logSize = {});
    ~PollTicks() override;

    QList<Tick> ticks() const { return recorded; }
    int count() const { return recorded.size(); }
    // Now, on the clock the ticks' atMs are read from.
    qint64 nowMs() const { return clock.elapsed(); }

    // The window's poll timer itself, so a test can watch its settings and
    // make its ticks come sooner; null if the window has no poll timer.
    QTimer* timer() const { return pollTimer; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QTimer> pollTimer;
    std::function<int()> logSize;
    QList<Tick> recorded;
    QElapsedTimer clock;
};
