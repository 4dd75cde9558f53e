#pragma once

#include <QObject>

class QWidget;

// Notes when a shown top-level widget has put its first frame on screen: its
// first paint event starts the backing-store sync, and the zero timer queued
// there fires once that sync and the flush to the window system are done.
class FirstFrameProbe : public QObject
{
    Q_OBJECT

public:
    explicit FirstFrameProbe(QWidget* window);

    bool done() const { return frameMs >= 0.0; }
    // Milliseconds since launch (launcher timestamp) and since the kernel's
    // process start time, taken when the first frame was done.
    double msSinceLaunch() const { return frameMs; }
    double msSinceProcessStart() const { return frameStatMs; }
    // CPU time the process had used by then (all threads), in milliseconds.
    double cpuMs() const { return frameCpuMs; }

signals:
    void firstFrame();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window;
    bool painted = false;
    double frameMs = -1.0;
    double frameStatMs = -1.0;
    double frameCpuMs = -1.0;
};
