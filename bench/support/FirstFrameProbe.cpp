/*
 * Catches the window's first paint, lets the event loop turn once, then stores three readings and
 * emits firstFrame() a single time.
 */
#include "FirstFrameProbe.h"

#include "ProcessProbe.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

FirstFrameProbe::FirstFrameProbe(QWidget* window)
    : QObject(window)
    , window(window)
{
    window->installEventFilter(this);
}

bool FirstFrameProbe::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window && event->type() == QEvent::Paint && !painted) {
        // Set before the timer is queued, so another paint before it fires cannot queue a second
        // one.
        painted = true;
        QTimer::singleShot(0, this, [this] {
            frameMs = ProcessProbe::msSinceLaunch();
            frameStatMs = ProcessProbe::msSinceProcessStart();
            frameCpuMs = ProcessProbe::cpuTimeNs() / 1e6;
            window->removeEventFilter(this);
            emit firstFrame();
        });
    }
    return QObject::eventFilter(watched, event);
}
