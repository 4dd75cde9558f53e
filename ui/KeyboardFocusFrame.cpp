#include "ui/KeyboardFocusFrame.h"

#include "ui/FocusFrameStyle.h"

#include <QPainter>

const QColor KeyboardFocusFrame::RingColour(0x0B, 0x1F, 0x44);

KeyboardFocusFrame::KeyboardFocusFrame(QWidget* parent)
    : QFocusFrame(parent)
{
    setObjectName(QStringLiteral("keyboardFocusFrame"));
    auto* frameStyle = new FocusFrameStyle;
    frameStyle->setParent(this);
    setStyle(frameStyle);
}

void KeyboardFocusFrame::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal width = FocusFrameStyle::Margin - 0.5;
    QPen pen(RingColour, width);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const qreal inset = width / 2;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 4, 4);
}
