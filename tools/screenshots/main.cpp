// Walks through a whole purchase against a running shop and saves a picture of
// every state a buyer sees. Meant to run under a virtual display; see
// scripts/screenshots, which starts the shop and the display.

#include "api/ShopSettings.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>

#include <functional>

namespace {

QString outputDir;
int failures = 0;

// Runs the event loop until the condition holds or the time is up.
bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void settle(int ms)
{
    waitFor([] { return false; }, ms);
}

void shoot(const QString& name, const QRect& area)
{
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString file = QDir(outputDir).filePath(name + QStringLiteral(".png"));
    if (picture.isNull() || !picture.save(file)) {
        qWarning() << "screenshot failed:" << file;
        ++failures;
        return;
    }
    qInfo().noquote() << "saved" << file;
}

void require(bool ok, const char* what)
{
    if (!ok) {
        qWarning() << "screenshot tour stopped:" << what;
        QCoreApplication::exit(1);
        std::exit(1);
    }
}

QWidget* topLevelOfClass(const char* className)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits(className) && widget->isVisible())
            return widget;
    }
    return nullptr;
}

// Takes a picture of the modal box once it is up, then presses its button with that text.
void shootAndAnswerModal(const QString& name, const QRect& area, const QString& buttonText)
{
    QTimer::singleShot(0, [=] {
        require(waitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000), "no dialog");
        QWidget* box = QApplication::activeModalWidget();
        settle(600);
        shoot(name, area.isNull() ? box->frameGeometry() : area);
        for (QPushButton* button : box->findChildren<QPushButton*>()) {
            if (button->text() == buttonText) {
                button->click();
                return;
            }
        }
        box->close();
    });
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 8));
    outputDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots");
    QDir().mkpath(outputDir);
    ShopSettings::reload();

    MainWindow window;
    window.setFixedSize(1000, 650);
    window.move(0, 0);
    window.show();
    const QRect windowArea(0, 0, 1000, 650);

    auto* comboBox = window.findChild<QComboBox*>(QStringLiteral("comboBox"));
    auto* lineEdit = window.findChild<QLineEdit*>(QStringLiteral("lineEdit"));
    auto* buyButton = window.findChild<QPushButton*>(QStringLiteral("pushButton"));
    auto* paymentPanel = window.findChild<QGroupBox*>(QStringLiteral("groupBox_order"));
    auto* logo = window.findChild<QLabel*>(QStringLiteral("logo"));

    require(waitFor([&] { return comboBox->count() > 0 && !logo->pixmap(Qt::ReturnByValue).isNull(); }, 15000),
            "catalogue did not load");
    settle(1500);
    shoot(QStringLiteral("catalogue"), windowArea);

    lineEdit->setText(QStringLiteral("123"));
    shootAndAnswerModal(QStringLiteral("warning"), windowArea, QStringLiteral("OK"));
    buyButton->click();

    lineEdit->setText(QStringLiteral("13800138000"));
    buyButton->click();
    require(waitFor([&] { return paymentPanel->isVisible(); }, 10000), "payment page did not show");
    settle(800);
    shoot(QStringLiteral("payment"), windowArea);

    // The shop of this tour pays orders by itself after a few seconds.
    QWidget* details = nullptr;
    require(waitFor([&] { return (details = topLevelOfClass("detailform")) != nullptr; }, 20000),
            "the order was not paid");
    details->move(0, 0);
    details->raise();
    settle(800);
    shoot(QStringLiteral("order-details"), details->frameGeometry());

    details->findChild<QLineEdit*>(QStringLiteral("lineEdit_Search"))->setText(QStringLiteral("13800138000"));
    auto* table = details->findChild<QTableWidget*>(QStringLiteral("tableWidget"));
    table->setRowCount(0);
    details->findChild<QPushButton*>(QStringLiteral("btn_Search"))->click();
    require(waitFor([&] { return table->rowCount() > 0; }, 5000), "lookup found nothing");
    settle(500);
    shoot(QStringLiteral("lookup"), details->frameGeometry());
    details->hide();

    window.activateWindow();
    shootAndAnswerModal(QStringLiteral("coupon-offer"), windowArea, QStringLiteral("取消"));
    window.close();
    settle(300);

    return failures == 0 ? 0 : 1;
}
