#pragma once

#include <QMessageBox>

// The leave-time coupon offer: a fixed-size box with "取消" and "确定" side by side.
class CustomMessageBox : public QMessageBox
{
    Q_OBJECT

public:
    CustomMessageBox(QWidget* parent, double couponAmount);

    // Set when the box was closed by a window-close request rather than a button.
    bool closedByCloseButton = false;

protected:
    void closeEvent(QCloseEvent* event) override;
};
