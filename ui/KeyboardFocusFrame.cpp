/*
 * Works out where the focus ring belongs, masks the frame to that band and paints it. Both refit
 * and paintEvent rely on ringRect, so mask and outline agree.
 */
#include "ui/KeyboardFocusFrame.h"

#include "ui/FocusFrameStyle.h"

#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>

const QColor KeyboardFocusFrame::RingColour(0x0B, 0x1F, 0x44);

KeyboardFocusFrame::KeyboardFocusFrame(QWidget* parent)
    : QFocusFrame(parent)
{
    setObjectName(QStringLiteral("keyboardFocusFrame"));
    auto* frameStyle = new FocusFrameStyle;
    // setStyle does not take ownership, so the frame becomes the style's parent and deletes it.
    frameStyle->setParent(this);
    setStyle(frameStyle);
}

QRect KeyboardFocusFrame::ringRect() const
{
    const int m = FocusFrameStyle::Margin;
    QRect target = rect().adjusted(m, m, -m, -m);
    if (auto* button = qobject_cast<QPushButton*>(widget())) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        const QRect bevel = button->style()->subElementRect(QStyle::SE_PushButtonBevel, &option, button);
        // The bevel is in button coordinates, and the frame begins m pixels further out. A bevel
        // at x 110 moves to 113, and the ring's outer edge ends up at 110.
        if (bevel.isValid() && button->rect().contains(bevel))
            target = bevel.translated(m, m);
    }
    return target.adjusted(-m, -m, m, m);
}

void KeyboardFocusFrame::refit()
{
    const int m = FocusFrameStyle::Margin;
    const QRect outer = ringRect();
    setMask(QRegion(outer) - QRegion(outer.adjusted(m, m, -m, -m)));
    update();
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
    // A pen is centred on its path, so a 2.5 pixel line is drawn 1.25 pixels inside the edge to
    // avoid being cut off.
    const qreal inset = width / 2;
    painter.drawRoundedRect(QRectF(ringRect()).adjusted(inset, inset, -inset, -inset), 4, 4);
}
