#pragma once

#include <QObject>
#include <QPointer>

class QAbstractButton;
class QWidget;

// Return or Enter in a field presses a button, exactly as a click on it would
// (a disabled button does nothing). Unlike QLineEdit::returnPressed this also
// fires while a validator still calls the text intermediate.
class EnterKeyClick : public QObject
{
    Q_OBJECT

public:
    EnterKeyClick(QWidget* field, QAbstractButton* button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QAbstractButton> button;
};
