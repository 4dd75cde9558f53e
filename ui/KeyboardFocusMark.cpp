#include "ui/KeyboardFocusMark.h"

#include "ui/KeyboardFocusFrame.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace {

bool isNavigationKey(int key)
{
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

} // namespace

KeyboardFocusMark::KeyboardFocusMark(QObject* parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
}

KeyboardFocusMark::~KeyboardFocusMark()
{
    delete frame.data();
}

bool KeyboardFocusMark::keyboardInUse() const
{
    return keyboard;
}

QWidget* KeyboardFocusMark::markedWidget() const
{
    return frame && frame->isVisible() ? frame->widget() : nullptr;
}

bool KeyboardFocusMark::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (isNavigationKey(static_cast<QKeyEvent*>(event)->key()) && !keyboard) {
            keyboard = true;
            markFocus(QApplication::focusWidget());
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (keyboard) {
            keyboard = false;
            unmark();
        }
        break;
    case QEvent::FocusIn:
        if (keyboard && watched->isWidgetType())
            markFocus(static_cast<QWidget*>(watched));
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void KeyboardFocusMark::markFocus(QWidget* widget)
{
    if (!widget || widget->isWindow() || widget->focusPolicy() == Qt::NoFocus) {
        unmark();
        return;
    }
    if (!frame)
        frame = new KeyboardFocusFrame;
    frame->setWidget(widget);
}

void KeyboardFocusMark::unmark()
{
    if (frame) {
        frame->setWidget(nullptr);
        frame->hide();
    }
}
