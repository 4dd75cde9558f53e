#pragma once

#include <QPixmap>
#include <QScopedPointer>
#include <QStringList>
#include <QWidget>

class QPushButton;

namespace Ui {
class OrderForm;
}

// The payment page shown inside the main window: version, download line, amount,
// the pay QR code and one button per payment method. The purchase flow drives it.
class OrderForm : public QWidget
{
    Q_OBJECT

public:
    explicit OrderForm(QWidget* parent = nullptr);
    ~OrderForm() override;

    // Version name, download line and amount, in that order; further entries are ignored.
    void setOrderInfo(QStringList texts);
    void setQrCode(QPixmap picture);

    QPushButton* alipayButton() const;
    QPushButton* wxpayButton() const;
    QPushButton* returnButton() const;

private:
    QScopedPointer<Ui::OrderForm> ui;
};
