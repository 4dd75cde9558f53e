/*
 * Runs the payment page as a passive view: it fills labels and hands out its buttons, and connects
 * no signals itself. The constructor builds the widgets and styles them once. After that,
 * setOrderInfo and setQrCode each replace their own part and can be called in either order. The
 * button getters let the owner attach the purchase actions.
 */
#include "ui/OrderForm.h"

#include "ui_OrderForm.h"

#include "api/DisplayText.h"

#include <QIcon>

OrderForm::OrderForm(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::OrderForm)
{
    // Creates the widgets behind the ui pointers, so it has to run before any line that uses one.
    ui->setupUi(this);

    // Order texts come from the shop and are shown as they are, never as markup.
    for (QLabel* value : {ui->lbl_version, ui->lbl_Instructions, ui->lbl_price})
        value->setTextFormat(Qt::PlainText);

    ui->label_style->setStyleSheet(QStringLiteral("font:10px;color:#9E9D9C;"));
    ui->lbl_price->setStyleSheet(QStringLiteral("color:red;"));
    ui->btn_alipay->setStyleSheet(QStringLiteral(
        "QPushButton{background-color:white; color:black; border-radius:10px; height:40px;padding-left:15px; "
        "padding-right:15px;}QPushButton:hover{background-color:white;}QPushButton:pressed{background-color:white;}"));
    ui->btn_wxpay->setStyleSheet(
        QStringLiteral("QPushButton{background-color:white; color:black; border-radius:5px;border: 1px solid #0D63F7; "
                       "height:40px;padding-left:15px; padding-right:15px;}QPushButton:hover{background-color:white;}"
                       "QPushButton:pressed{background-color:white;}"));
    ui->btn_alipay->setIcon(QIcon(QStringLiteral(":/image/ali.jpg")));
    ui->btn_wxpay->setIcon(QIcon(QStringLiteral(":/image/wx.jpg")));
    // Only Alipay is offered; the WeChat Pay button stays wired but out of sight.
    ui->btn_wxpay->hide();
}

// Defined here because QScopedPointer needs the complete Ui::OrderForm to delete it, and the
// header only declares that class.
OrderForm::~OrderForm() = default;

void OrderForm::setOrderInfo(QStringList texts)
{
    // A shorter list leaves the previous texts in place, and at(2) below relies on this check.
    if (texts.size() < 3)
        return;
    ui->lbl_version->setText(DisplayText::bounded(texts.at(0)));
    ui->lbl_Instructions->setText(DisplayText::bounded(texts.at(1)));
    ui->lbl_price->setText(DisplayText::bounded(texts.at(2)));
    // A screen reader names the picture with what it pays.
    ui->lbl_qrcode->setAccessibleName(QStringLiteral("付款二维码，应付%1").arg(DisplayText::bounded(texts.at(2))));
}

void OrderForm::setQrCode(QPixmap picture)
{
    // Fits the picture into a 140 pixel square without distortion: 280x140 becomes 140x70. The
    // fixed label size is slightly larger, so the picture is not cut off.
    ui->lbl_qrcode->setPixmap(picture.scaled(140, 140, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    ui->lbl_qrcode->setFixedSize(146, 146);
}

QPushButton* OrderForm::alipayButton() const
{
    return ui->btn_alipay;
}

QPushButton* OrderForm::wxpayButton() const
{
    return ui->btn_wxpay;
}

QPushButton* OrderForm::returnButton() const
{
    return ui->btn_return;
}
