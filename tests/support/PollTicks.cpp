/*
 * Filters the events of the window's poll timer and notes the state at each timeout, leaving the
 * timer's own work unchanged.
 */
#include "support/PollTicks.h"

#include "ui/MainWindow.h"

#include <QTimer>
#include <QTimerEvent>

PollTicks::PollTicks(const MainWindow* window, std::function<int()> logSize)
    : pollTimer(window->findChild<QTimer*>(QStringLiteral("payStatusPollTimer"), Qt::FindDirectChildrenOnly))
    , logSize(logSize ? std::move(logSize) : [] { return 0; })
{
    clock.start();
    // Seen before the timer acts on its event, so a tick's poll comes after its record.
    if (pollTimer)
        pollTimer->installEventFilter(this);
}

PollTicks::~PollTicks()
{
    if (pollTimer)
        pollTimer->removeEventFilter(this);
}

// The id comparison admits only the timer's current timeout. Returning false lets the event travel
// on, without which the timer would never emit its signal.
bool PollTicks::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == pollTimer && event->type() == QEvent::Timer
        && static_cast<QTimerEvent*>(event)->timerId() == pollTimer->timerId())
        recorded.append({clock.elapsed(), logSize(), pollTimer->interval(), pollTimer->isSingleShot()});
    return false;
}
