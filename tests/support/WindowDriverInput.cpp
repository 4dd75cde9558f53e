// Real key and mouse events through QtTest, kept apart so that a program which
// only watches a window (the start-up benchmark) does not load QtTest.

#include "support/WindowDriver.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

void WindowDriver::buy(const QString& mobileNumber)
{
    QLineEdit* field = mobileField();
    // Key clicks insert at the cursor, so an earlier number has to go first.
    field->clear();
    QTest::keyClicks(field, mobileNumber);
    QTest::mouseClick(buyButton(), Qt::LeftButton);
}

bool WindowDriver::buyUntilPaymentPage(const QString& mobileNumber, int timeoutMs)
{
    buy(mobileNumber);
    return waitFor([this] { return paymentPageShown(); }, timeoutMs);
}

void WindowDriver::search(QWidget* page, const QString& text)
{
    QLineEdit* field = searchField(page);
    field->clear();
    QTest::keyClicks(field, text);
    QTest::mouseClick(searchButton(page), Qt::LeftButton);
}

// Sent to the QWindow, not to a widget, so Qt's own focus handling chooses the receiver; pending
// events are then processed so that the effect shows on return.
void WindowDriver::press(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QWidget* target = keyWindow();
    if (!target || !target->windowHandle()) {
        qWarning("no active window for a key press");
        return;
    }
    QTest::keyClick(target->windowHandle(), key, modifiers);
    QCoreApplication::processEvents();
}

void WindowDriver::type(const QString& text)
{
    for (const QChar c : text) {
        // Looked up for every character, since a key may open or close a window. Characters
        // outside Latin-1 become 0 in toLatin1(), so the text should stay within it.
        QWidget* target = keyWindow();
        if (!target || !target->windowHandle())
            return;
        QTest::keyClick(target->windowHandle(), c.toLatin1());
    }
    QCoreApplication::processEvents();
}

// Checks focus before each Tab and once after the last, so a control that already has focus costs
// no key press.
bool WindowDriver::tabTo(const QString& objectName, int maxSteps)
{
    for (int i = 0; i < maxSteps; ++i) {
        if (focusName() == objectName)
            return true;
        press(Qt::Key_Tab);
    }
    return focusName() == objectName;
}
