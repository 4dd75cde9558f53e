#pragma once

#include <QMessageBox>

class QHBoxLayout;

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
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    static constexpr int FixedWidth = 418;
    static constexpr int FixedHeight = 300;

    void arrangeButtonRow();

    QHBoxLayout* buttonRow = nullptr;
    int buttonRowIndex = -1;
};
