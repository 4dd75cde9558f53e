#pragma once

#include <QString>
#include <Qt>

class QWidget;

// Presses keys as a keyboard user does: every key goes through the window
// system to the active window, which hands it to the control with focus.
namespace KeyboardDriver {

// The window keys go to: the active modal dialog, else the active window.
QWidget* keyWindow();
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void type(const QString& text);
// The control with keyboard focus: its object name, or its accessible name when
// it has none (the order rows' buttons); "" when nothing has focus.
QString focusName();
// Tabs until the named control has focus; false after maxSteps presses.
bool tabTo(const QString& objectName, int maxSteps = 12);

} // namespace KeyboardDriver
