/*
 * Watches a field's key events and turns a plain Return or Enter into a click on the paired
 * button; the field owns the filter.
 */
#include "ui/EnterKeyClick.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QWidget>

EnterKeyClick::EnterKeyClick(QWidget* field, QAbstractButton* button)
    : QObject(field)
    , button(button)
{
    field->installEventFilter(this);
}

bool EnterKeyClick::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && button) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the keypad carries KeypadModifier, so that flag is dropped before testing for
        // no modifiers.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
            button->click();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
