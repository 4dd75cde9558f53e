#include "faults/PollTicks.h"

#include "ui/MainWindow.h"

#include <QCoreApplication>
#include <QTimer>
#include <QTimerEvent>

PollTicks::PollTicks(const MainWindow* window, std::function<int()> logSize)
    : windowBegin(reinterpret_cast<const char*>(window))
    , windowEnd(reinterpret_cast<const char*>(window) + sizeof(MainWindow))
    , logSize(std::move(logSize))
{
    clock.start();
    // Seen before the timer itself, for every object on the GUI thread.
    QCoreApplication::instance()->installEventFilter(this);
}

PollTicks::~PollTicks()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool PollTicks::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Timer)
        return false;
    // The window's timer is a member without parent: the one QTimer that
    // lives inside the window object itself.
    const auto* timer = qobject_cast<QTimer*>(watched);
    const auto* at = reinterpret_cast<const char*>(watched);
    if (!timer || at < windowBegin || at >= windowEnd)
        return false;
    if (static_cast<QTimerEvent*>(event)->timerId() != timer->timerId())
        return false;
    recorded.append({clock.elapsed(), logSize(), timer->interval(), timer->isSingleShot()});
    return false;
}
