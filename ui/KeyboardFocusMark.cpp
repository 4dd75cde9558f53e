/*
 * Filters the events of the whole application to learn whether the buyer is using keyboard or
 * mouse, and moves one shared frame accordingly. The keyboard flag decides whether focus changes
 * are marked at all. Style and geometry events of the marked control lead to queued calls, so the
 * frame is corrected after Qt has finished its own handling. Events are observed and then passed
 * on.
 */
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
    // The frame is created without a parent and may since have been deleted along with a window;
    // the QPointer is then null, which delete accepts.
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
        // Only the key that switches the mode marks focus here; while the mode lasts, FocusIn
        // moves the ring.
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
    case QEvent::StyleChange:
        // The frame hides when its control's style changes (the payment buttons'
        // sheets grow on every choice); bring it back once the change is done.
        if (keyboard && frame && watched == frame->widget()) {
            // The control may be deleted or lose focus before the queued call runs, so it is held
            // by QPointer and checked again there.
            QPointer<QWidget> control = static_cast<QWidget*>(watched);
            QMetaObject::invokeMethod(
                this,
                [this, control] {
                    if (keyboard && control && control->hasFocus())
                        markFocus(control, true);
                },
                Qt::QueuedConnection);
        }
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ParentChange:
    case QEvent::Show:
        // The frame follows these itself but shapes itself for the whole control;
        // shape it to the ring again once it has.
        if (frame && watched == frame->widget()) {
            QPointer<KeyboardFocusFrame> target = frame;
            QMetaObject::invokeMethod(
                this,
                [target] {
                    if (target && target->widget())
                        target->refit();
                },
                Qt::QueuedConnection);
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

void KeyboardFocusMark::markFocus(QWidget* widget, bool again)
{
    if (!widget || widget->isWindow() || widget->focusPolicy() == Qt::NoFocus) {
        unmark();
        return;
    }
    if (!frame)
        frame = new KeyboardFocusFrame;
    // QFocusFrame ignores being given the widget it already has, so it is detached first to make
    // it show itself again.
    if (again)
        frame->setWidget(nullptr);
    frame->setWidget(widget);
    // The frame can refuse a widget and be left without one, and then there is no ring to shape.
    if (frame->widget())
        frame->refit();
}

void KeyboardFocusMark::unmark()
{
    if (frame) {
        frame->setWidget(nullptr);
        frame->hide();
    }
}
