#pragma once

#include <QFocusFrame>

// The ring drawn around the control that has keyboard focus: a dark outline in
// the frame's margin, outside the control, so no control's own look changes.
class KeyboardFocusFrame : public QFocusFrame
{
    Q_OBJECT

public:
    static const QColor RingColour;

    explicit KeyboardFocusFrame(QWidget* parent = nullptr);

    // Outer edge of the ring in the frame's coordinates: around the control, or
    // for a push button around the part that is drawn (style sheets may give it
    // wide empty margins).
    QRect ringRect() const;
    // Shapes the frame to the ring again: the control's style may have moved it
    // without the frame's size changing.
    void refit();

protected:
    void paintEvent(QPaintEvent* event) override;
};
