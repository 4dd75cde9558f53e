#include "faults/PollTicks.h"

#include "ui/MainWindow.h"

#include <QCoreApplication>
#include <QTimer>
#include <QTimerEvent>

#include <cstring>

namespace {

// The window keeps its timer as a member without parent, so no object tree
// leads to it: look for a QTimer's virtual table pointer inside the window
// object, then make sure the object found there is a QTimer.
QTimer* findMemberTimer(const MainWindow* window)
{
    const QTimer probe;
    const void* timerVtable = nullptr;
    std::memcpy(&timerVtable, &probe, sizeof timerVtable);
    const auto* begin = reinterpret_cast<const char*>(window);
    for (size_t offset = 0; offset + sizeof(QTimer) <= sizeof(MainWindow); offset += alignof(QTimer)) {
        const void* word = nullptr;
        std::memcpy(&word, begin + offset, sizeof word);
        if (word != timerVtable)
            continue;
        auto* timer = reinterpret_cast<QTimer*>(const_cast<char*>(begin + offset));
        if (timer->metaObject() == &QTimer::staticMetaObject)
            return timer;
    }
    return nullptr;
}

} // namespace

PollTicks::PollTicks(const MainWindow* window, std::function<int()> logSize)
    : windowBegin(reinterpret_cast<const char*>(window))
    , windowEnd(reinterpret_cast<const char*>(window) + sizeof(MainWindow))
    , logSize(std::move(logSize))
{
    pollTimer = findMemberTimer(window);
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
