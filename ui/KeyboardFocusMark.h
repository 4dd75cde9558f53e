#pragma once

#include <QObject>
#include <QPointer>

class KeyboardFocusFrame;
class QWidget;

// Shows where keyboard focus is, only while the keyboard is in use: the first
// navigation key (Tab, arrows, ...) puts a ring around the focused control and
// the ring follows focus from then on, across windows; a mouse press takes it
// away until the next navigation key. Nothing is drawn for mouse users, and no
// style sheet is touched. One is enough for the whole application.
class KeyboardFocusMark : public QObject
{
    Q_OBJECT

public:
    explicit KeyboardFocusMark(QObject* parent = nullptr);
    ~KeyboardFocusMark() override;

    bool keyboardInUse() const;
    // The control the ring is drawn around now, or none.
    QWidget* markedWidget() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // again: the same control once more, after the frame hid itself.
    void markFocus(QWidget* widget, bool again = false);
    void unmark();

    bool keyboard = false;
    QPointer<KeyboardFocusFrame> frame;
};
