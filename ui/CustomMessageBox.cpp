#include "ui/CustomMessageBox.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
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
            label->setStyleSheet(QStringLiteral("margin-top:20px;margin-bottom:50px; margin-left:60px;margin-right:60px;"));
        }
    }

    setStyleSheet(QStringLiteral(
        "QMessageBox {background-color: #f0f0f0;color: red;}"
        "QPushButton {background-color: rgb(55, 140, 255);color: white;border: none;padding: 5px 10px;}"
        "QPushButton:hover {background-color: rgb(88, 161, 255);}"
        "QPushButton:pressed {background-color: rgb(49, 122, 227);}"));

    noButton->setFixedSize(220, 38);
    yesButton->setFixedSize(220, 38);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(418, 300);

    auto* narrowGap = new QSpacerItem(40, 10, QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* wideGap = new QSpacerItem(100, 10, QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        auto* buttonRow = new QHBoxLayout;
        buttonRow->addStretch(0);
        buttonRow->addWidget(noButton);
        buttonRow->addSpacerItem(narrowGap);
        buttonRow->addWidget(yesButton);
        buttonRow->addSpacerItem(wideGap);
        buttonRow->addStretch(0);
        // One new row below the message, across every column.
        grid->addLayout(buttonRow, grid->rowCount(), 0, 1, -1, Qt::AlignHCenter);
        noButton->setStyleSheet(QStringLiteral("margin-right:110px;margin-left:10px;margin-bottom:6px;"));
        yesButton->setStyleSheet(QStringLiteral("margin-left:110px;margin-right:10px;margin-bottom:6px;"));
    } else {
        delete narrowGap;
        delete wideGap;
    }
}

void CustomMessageBox::closeEvent(QCloseEvent* event)
{
    qDebug() << "QMessageBox closed by the close button!";
    closedByCloseButton = true;
    QMessageBox::closeEvent(event);
}
