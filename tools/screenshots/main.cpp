// Walks through a whole purchase against a running shop and saves a picture of
// every state a buyer sees. Meant to run under a virtual display; see
// scripts/screenshots, which starts the shop and the display.

#include "api/ShopSettings.h"
#include "api/UpdateManifest.h"
#include "support/WindowDriver.h"
#include "ui/MainWindow.h"
#include "ui/UpdateOfferDialog.h"
#include "ui/detailform.h"

#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>

namespace {

QString outputDir;
int failures = 0;

void shoot(const QString& name, const QRect& area)
{
    const QPixmap picture =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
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

// The picture is taken once the widget has painted what it shows now.
void shootWhenPainted(const QString& name, QWidget* widget, const QRect& area)
{
    require(WindowDriver::waitForPaint(widget, 5000), "the window did not paint");
    shoot(name, area);
}

// Takes a picture of the modal box once it is up, then presses its button with that text.
void shootAndAnswerModal(const QString& name, const QRect& area, const QString& buttonText)
{
    QTimer::singleShot(0, [=] {
        require(WindowDriver::waitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000), "no dialog");
        QWidget* box = QApplication::activeModalWidget();
        require(WindowDriver::waitFor([box] { return box->isVisible(); }, 5000), "the dialog did not show");
        shootWhenPainted(name, box, area.isNull() ? box->frameGeometry() : area);
        if (QPushButton* button = WindowDriver::buttonWithText(box, buttonText))
            button->click();
        else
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
    WindowDriver driver(window);

    require(WindowDriver::waitFor([&] { return driver.catalogueLoaded(); }, 15000), "catalogue did not load");
    shootWhenPainted(QStringLiteral("catalogue"), &window, windowArea);

    driver.mobileField()->setText(QStringLiteral("123"));
    shootAndAnswerModal(QStringLiteral("warning"), windowArea, QStringLiteral("OK"));
    driver.buyButton()->click();

    driver.mobileField()->setText(QStringLiteral("13800138000"));
    driver.buyButton()->click();
    require(WindowDriver::waitFor([&] { return driver.paymentPageShown(); }, 10000), "payment page did not show");
    require(WindowDriver::waitFor([&] { return !driver.qrCodeLabel()->pixmap(Qt::ReturnByValue).isNull(); }, 10000),
            "no QR code");
    shootWhenPainted(QStringLiteral("payment"), &window, windowArea);

    // The shop of this tour pays orders by itself after a few seconds.
    detailform* details = nullptr;
    require(
        WindowDriver::waitFor([&] { return (details = WindowDriver::lookupWindow()) && details->isVisible(); }, 20000),
        "the order was not paid");
    details->move(0, 0);
    details->raise();
    shootWhenPainted(QStringLiteral("order-details"), details, details->frameGeometry());

    QTableWidget* table = WindowDriver::orderTable(details);
    table->setRowCount(0);
    WindowDriver::searchField(details)->setText(QStringLiteral("13800138000"));
    WindowDriver::searchButton(details)->click();
    require(WindowDriver::waitFor([&] { return table->rowCount() > 0; }, 5000), "lookup found nothing");
    shootWhenPainted(QStringLiteral("lookup"), details, details->frameGeometry());
    details->hide();

    // The offer of a newer version, as a manifest the vendor signed would bring it.
    UpdateManifest manifest;
    manifest.version = FourPartVersion::parse(QStringLiteral("13.7.5.2"));
    manifest.notes = QStringLiteral("修复了若干安全问题：商店图片只经 http(s) 获取，说明文字不再加载外部资源。\n"
                                    "安装包由开发商签名，下载后先核对再运行。");
    UpdateOfferDialog offer(&window, manifest);
    offer.show();
    offer.move(window.geometry().center() - offer.rect().center());
    shootWhenPainted(QStringLiteral("update-offer"), &offer, windowArea);
    offer.reject();

    window.activateWindow();
    shootAndAnswerModal(QStringLiteral("coupon-offer"), windowArea, QStringLiteral("取消"));
    // The box runs its own event loop inside close() and is answered there.
    window.close();

    return failures == 0 ? 0 : 1;
}
