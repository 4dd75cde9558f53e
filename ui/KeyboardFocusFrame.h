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

protected:
    void paintEvent(QPaintEvent* event) override;
};
