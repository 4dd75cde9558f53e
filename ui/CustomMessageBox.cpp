#include "ui/CustomMessageBox.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSpacerItem>

CustomMessageBox::CustomMessageBox(QWidget* parent, double couponAmount)
    : QMessageBox(parent)
{
    setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    setDefaultButton(QMessageBox::No);
    QAbstractButton* yesButton = button(QMessageBox::Yes);
    QAbstractButton* noButton = button(QMessageBox::No);
    yesButton->setText(QStringLiteral("确定"));
    noButton->setText(QStringLiteral("取消"));

    for (QObject* child : children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget)
            continue;
        qDebug() << "widgetName:" << widget->objectName();
        if (widget->objectName() == QLatin1String("qt_msgbox_label")) {
            auto* label = static_cast<QLabel*>(widget);
            label->setText(QStringLiteral("<p style='line-height: 40px; font-size:14px;'>恭喜您获得"
                                          "<span style='color:red; font-weight:bold;'>【%1元优惠券】</span>"
                                          "<br>是否使用优惠券继续购买？</p>")
                               .arg(couponAmount));
            label->setAlignment(Qt::AlignCenter);
            label->setStyleSheet(
                QStringLiteral("margin-top:20px;margin-bottom:50px; margin-left:60px;margin-right:60px;"));
        }
    }

    setStyleSheet(
        QStringLiteral("QMessageBox {background-color: #f0f0f0;color: red;}"
                       "QPushButton {background-color: rgb(55, 140, 255);color: white;border: none;padding: 5px 10px;}"
                       "QPushButton:hover {background-color: rgb(88, 161, 255);}"
                       "QPushButton:pressed {background-color: rgb(49, 122, 227);}"));

    // For screen readers: what the box asks, in plain words, and what each answer does.
    setAccessibleName(QStringLiteral("优惠券"));
    setAccessibleDescription(QStringLiteral("恭喜您获得【%1元优惠券】，是否使用优惠券继续购买？").arg(couponAmount));
    yesButton->setAccessibleName(QStringLiteral("确定"));
    yesButton->setAccessibleDescription(QStringLiteral("使用优惠券继续购买（回车）"));
    noButton->setAccessibleName(QStringLiteral("取消"));
    noButton->setAccessibleDescription(QStringLiteral("不使用优惠券（Esc）"));

    noButton->setFixedSize(220, 38);
    yesButton->setFixedSize(220, 38);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(FixedWidth, FixedHeight);

    arrangeButtonRow();
}

// Puts "取消" and "确定" side by side in a centred row of their own below the
// message. The message box's button box takes its buttons back whenever the
// style or font changes, which showing the box does, so showEvent calls this again.
void CustomMessageBox::arrangeButtonRow()
{
    auto* grid = qobject_cast<QGridLayout*>(layout());
    QAbstractButton* yesButton = button(QMessageBox::Yes);
    QAbstractButton* noButton = button(QMessageBox::No);
    if (!grid || !yesButton || !noButton)
        return;
    delete buttonRow;

    buttonRow = new QHBoxLayout;
    buttonRow->addStretch(0);
    buttonRow->addWidget(noButton);
    buttonRow->addSpacerItem(new QSpacerItem(40, 10, QSizePolicy::Fixed, QSizePolicy::Fixed));
    buttonRow->addWidget(yesButton);
    buttonRow->addSpacerItem(new QSpacerItem(100, 10, QSizePolicy::Fixed, QSizePolicy::Fixed));
    buttonRow->addStretch(0);
    if (buttonRowIndex < 0)
        buttonRowIndex = grid->rowCount();
    grid->addLayout(buttonRow, buttonRowIndex, 0, 1, -1, Qt::AlignHCenter);
    noButton->setStyleSheet(QStringLiteral("margin-right:110px;margin-left:10px;margin-bottom:6px;"));
    yesButton->setStyleSheet(QStringLiteral("margin-left:110px;margin-right:10px;margin-bottom:6px;"));
}

void CustomMessageBox::showEvent(QShowEvent* event)
{
    QMessageBox::showEvent(event);
    arrangeButtonRow();
    setFixedSize(FixedWidth, FixedHeight);
    // Enter answers yes: "确定" starts with focus (and so is the button Enter presses);
    // Escape still answers no through the escape button "取消".
    if (QAbstractButton* yesButton = button(QMessageBox::Yes))
        yesButton->setFocus(Qt::OtherFocusReason);
}

bool CustomMessageBox::event(QEvent* event)
{
    const bool handled = QMessageBox::event(event);
    // The base class fits the box to its contents on every layout request; this
    // box keeps the size it was designed at.
    if (event->type() == QEvent::LayoutRequest)
        setFixedSize(FixedWidth, FixedHeight);
    return handled;
}

void CustomMessageBox::closeEvent(QCloseEvent* event)
{
    qDebug() << "QMessageBox closed by the close button!";
    closedByCloseButton = true;
    QMessageBox::closeEvent(event);
}
