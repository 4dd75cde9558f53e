// A whole purchase: the real main window, in-process, against the real shop
// process on free loopback ports with a database of its own.

#include "api/ShopSettings.h"
#include "ui/MainWindow.h"

#include <sqlite3.h>

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

QWidget* topLevelOfClass(const char* className)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits(className))
            return widget;
    }
    return nullptr;
}

} // namespace

class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

class PurchaseEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void buyPayAndLookUp();

private:
    int beaconEventCount() const;
    QString decodeQr(const QPixmap& picture) const;

    QTemporaryDir dataDir;
    QProcess shop;
    QString apiBase;
    QString beaconUrl;
    UrlRecorder recorder;
};

void PurchaseEndToEnd::initTestCase()
{
    QVERIFY(dataDir.isValid());
    shop.setProgram(QStringLiteral(VESKARO_SHOP_EXECUTABLE));
    shop.setArguments({QStringLiteral("--api-port"), QStringLiteral("0"), QStringLiteral("--beacon-port"),
                       QStringLiteral("0"), QStringLiteral("--data-dir"), dataDir.path()});
    shop.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    shop.start();
    QVERIFY2(shop.waitForStarted(5000), qPrintable(shop.errorString()));

    const QRegularExpression apiLine(QStringLiteral("api listening on (http://\\S+/api/soft)"));
    const QRegularExpression beaconLine(QStringLiteral("beacon listening on (http://\\S+/hc)"));
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    while ((apiBase.isEmpty() || beaconUrl.isEmpty()) && clock.elapsed() < 10000) {
        shop.waitForReadyRead(200);
        output += shop.readAllStandardOutput();
        const QString text = QString::fromUtf8(output);
        apiBase = apiLine.match(text).captured(1);
        beaconUrl = beaconLine.match(text).captured(1);
    }
    QVERIFY2(!apiBase.isEmpty() && !beaconUrl.isEmpty(), output.constData());

    qputenv("VESKARO_API_BASE_URL", apiBase.toUtf8());
    qputenv("VESKARO_BEACON_URL", beaconUrl.toUtf8());
    qputenv("VESKARO_SUPPORT_CHAT_URL", "https://support.veskaro.example/chat");
    ShopSettings::reload();

    for (const char* scheme : {"http", "https", "file"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "open");
}

void PurchaseEndToEnd::cleanupTestCase()
{
    for (const char* scheme : {"http", "https", "file"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    if (shop.state() != QProcess::NotRunning) {
        shop.terminate();
        if (!shop.waitForFinished(5000))
            shop.kill();
    }
}

int PurchaseEndToEnd::beaconEventCount() const
{
    sqlite3* db = nullptr;
    const QByteArray path = (dataDir.path() + QStringLiteral("/shop.sqlite3")).toUtf8();
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    sqlite3_busy_timeout(db, 2000);
    int count = -1;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM beacon_events", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        count = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
}

QString PurchaseEndToEnd::decodeQr(const QPixmap& picture) const
{
    // Enlarged without smoothing so the reader sees crisp modules.
    const QString file = dataDir.filePath(QStringLiteral("qr.png"));
    if (!picture.scaled(picture.size() * 3, Qt::KeepAspectRatio, Qt::FastTransformation).save(file))
        return QString();
    QProcess zbar;
    zbar.start(QStringLiteral(VESKARO_ZBARIMG), {QStringLiteral("--quiet"), QStringLiteral("--raw"), file});
    if (!zbar.waitForFinished(10000))
        return QString();
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

void PurchaseEndToEnd::buyPayAndLookUp()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto* comboBox = window.findChild<QComboBox*>(QStringLiteral("comboBox"));
    auto* lineEdit = window.findChild<QLineEdit*>(QStringLiteral("lineEdit"));
    auto* buyButton = window.findChild<QPushButton*>(QStringLiteral("pushButton"));
    auto* productPanel = window.findChild<QGroupBox*>(QStringLiteral("groupBox_index"));
    auto* paymentPanel = window.findChild<QGroupBox*>(QStringLiteral("groupBox_order"));
    QVERIFY(comboBox && lineEdit && buyButton && productPanel && paymentPanel);

    // The catalogue fills itself from the shop.
    QTRY_VERIFY_WITH_TIMEOUT(comboBox->count() == 3, 10000);
    auto* logo = window.findChild<QLabel*>(QStringLiteral("logo"));
    QTRY_VERIFY_WITH_TIMEOUT(!logo->pixmap(Qt::ReturnByValue).isNull(), 10000);

    QTest::keyClicks(lineEdit, QStringLiteral("13800138000"));
    QTest::mouseClick(buyButton, Qt::LeftButton);

    // The payment page with a QR code that leads to the shop's own pay URL.
    QTRY_VERIFY_WITH_TIMEOUT(paymentPanel->isVisible(), 10000);
    QVERIFY(!productPanel->isVisible());
    auto* qrLabel = window.findChild<QLabel*>(QStringLiteral("lbl_qrcode"));
    QVERIFY(qrLabel);
    const QPixmap qrPicture = qrLabel->pixmap(Qt::ReturnByValue);
    QVERIFY(!qrPicture.isNull());
    const QString payUrl = decodeQr(qrPicture);
    QVERIFY2(payUrl.startsWith(apiBase.section(QLatin1Char('/'), 0, 2) + QStringLiteral("/pay/")), qPrintable(payUrl));
    QCOMPARE(beaconEventCount(), 0);

    // Paying is opening that URL.
    QNetworkAccessManager browser;
    std::unique_ptr<QNetworkReply> payment(browser.get(QNetworkRequest(QUrl(payUrl))));
    QSignalSpy paid(payment.get(), &QNetworkReply::finished);
    QVERIFY(paid.wait(5000));
    QCOMPARE(payment->error(), QNetworkReply::NoError);
    QElapsedTimer sincePaid;
    sincePaid.start();

    QWidget* details = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((details = topLevelOfClass("detailform")) && details->isVisible(), 2500);
    auto* table = details->findChild<QTableWidget*>(QStringLiteral("tableWidget"));
    QVERIFY(table);
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 1, 2500);
    QVERIFY2(sincePaid.elapsed() <= 2500, qPrintable(QString::number(sincePaid.elapsed())));
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("13800138000"));
    QCOMPARE(table->item(0, 2)->text(), comboBox->itemText(0));
    QCOMPARE(table->item(0, 5)->text(), QStringLiteral("已支付"));
    QVERIFY(!table->item(0, 3)->text().contains(QLatin1Char('T')));
    QVERIFY(payUrl.contains(table->item(0, 0)->text()));
    QVERIFY(productPanel->isVisible());

    QTRY_COMPARE_WITH_TIMEOUT(beaconEventCount(), 1, 3000);
    // No second completion from polls still under way.
    QTest::qWait(2500);
    QCOMPARE(beaconEventCount(), 1);
    QCOMPARE(table->rowCount(), 1);

    // The download button hands the shop's link to the browser.
    auto* download = table->cellWidget(0, 6)->findChildren<QPushButton*>().value(0);
    QVERIFY(download && download->isEnabled());
    download->click();
    QCOMPARE(recorder.opened.size(), 1);
    QCOMPARE(recorder.opened.first().scheme(), QStringLiteral("http"));

    // The order is found again by mobile number.
    auto* search = details->findChild<QLineEdit*>(QStringLiteral("lineEdit_Search"));
    auto* searchButton = details->findChild<QPushButton*>(QStringLiteral("btn_Search"));
    QVERIFY(search && searchButton);
    search->setText(QStringLiteral("13800138000"));
    table->item(0, 5)->setText(QStringLiteral("stale"));
    searchButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(table->item(0, 5) ? table->item(0, 5)->text() : QString(),
                              QStringLiteral("支付完成"), 5000);
    QCOMPARE(table->rowCount(), 1);
    details->hide();
}

QTEST_MAIN(PurchaseEndToEnd)
#include "tst_purchase_e2e.moc"
