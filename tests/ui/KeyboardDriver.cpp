/*
 * Sends QtTest key clicks to the active modal dialog or window and reads back which control has
 * focus. press() and type() process pending events after their keys, so that focusName() sees the
 * result. tabTo() alternates the two, checking focus before each Tab and once after the last.
 */
#include "KeyboardDriver.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace KeyboardDriver {

QWidget* keyWindow()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

void press(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QWidget* window = keyWindow();
    if (!window || !window->windowHandle()) {
        qWarning("no active window for a key press");
        return;
    }
    QTest::keyClick(window->windowHandle(), key, modifiers);
    QCoreApplication::processEvents();
}

void type(const QString& text)
{
    for (const QChar c : text) {
        // Looked up for every character, since a key may open or close a window.
        QWidget* window = keyWindow();
        if (!window || !window->windowHandle())
            return;
        QTest::keyClick(window->windowHandle(), c.toLatin1());
    }
    QCoreApplication::processEvents();
}

QString focusName()
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return QString();
    return focus->objectName().isEmpty() ? focus->accessibleName() : focus->objectName();
}

bool tabTo(const QString& objectName, int maxSteps)
{
    for (int i = 0; i < maxSteps; ++i) {
        if (focusName() == objectName)
            return true;
        press(Qt::Key_Tab);
    }
    return focusName() == objectName;
}

} // namespace KeyboardDriver
