// A whole purchase over HTTPS: the real main window, in-process, against the
// real shop process serving both listeners with a certificate from an
// authority made by this test. The authority is trusted through the process's
// default TLS configuration (what an unpinned client uses); the shop is then
// started again with certificates the client must refuse.

#include "api/ShopSettings.h"
#include "ui/MainWindow.h"

#include "support/TestCertificates.h"
#include "support/TestHelpers.h"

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
#include <QSslConfiguration>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int TimeoutMs = 15000;

QWidget* topLevelOfClass(const char* className)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits(className))
            return widget;
    }
    return nullptr;
}

// One shop process with its own database, stopped with the object.
class TlsShop
{
public:
    TlsShop(const QString& dataDir, const QString& certificate, const QString& key)
        : dataDir(dataDir)
    {
        process.setProgram(QStringLiteral(VESKARO_SHOP_EXECUTABLE));
        process.setArguments({QStringLiteral("--api-port"), QStringLiteral("0"), QStringLiteral("--beacon-port"),
                              QStringLiteral("0"), QStringLiteral("--data-dir"), dataDir, QStringLiteral("--tls-cert"),
                              certificate, QStringLiteral("--tls-key"), key});
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        if (!process.waitForStarted(5000))
            return;
        const QRegularExpression apiLine(QStringLiteral("api listening on (https://\\S+/api/soft)"));
        const QRegularExpression beaconLine(QStringLiteral("beacon listening on (https://\\S+/hc)"));
        QByteArray output;
        QElapsedTimer clock;
        clock.start();
        while ((apiBase.isEmpty() || beaconUrl.isEmpty()) && clock.elapsed() < 10000
               && process.state() == QProcess::Running) {
            process.waitForReadyRead(200);
            output += process.readAllStandardOutput();
            const QString text = QString::fromUtf8(output);
            apiBase = apiLine.match(text).captured(1);
            beaconUrl = beaconLine.match(text).captured(1);
        }
    }
    ~TlsShop()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
        }
    }
    bool listening() const { return !apiBase.isEmpty() && !beaconUrl.isEmpty(); }

    int count(const char* table) const
    {
        sqlite3* db = nullptr;
        const QByteArray path = (dataDir + QStringLiteral("/shop.sqlite3")).toUtf8();
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return -1;
        }
        sqlite3_busy_timeout(db, 2000);
        int n = -1;
        sqlite3_stmt* statement = nullptr;
        const QByteArray sql = QByteArray("SELECT COUNT(*) FROM ") + table;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            n = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return n;
    }

    QString dataDir;
    QProcess process;
    QString apiBase;
    QString beaconUrl;
};

} // namespace

class PurchaseOverTls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void buyAndPay();
    void refused_data();
    void refused();

private:
    void useShop(const TlsShop& shop);
    QString decodeQr(const QPixmap& picture) const;

    QTemporaryDir dir;
    QObject recorder;
};

void PurchaseOverTls::initTestCase()
{
    QVERIFY(dir.isValid());
    const TestCertificates::Identity authority = TestCertificates::authority(QStringLiteral("Veskaro test authority"));
    const TestCertificates::Identity stranger = TestCertificates::authority(QStringLiteral("Unknown test authority"));
    const QStringList localhost{QStringLiteral("127.0.0.1")};
    TestCertificates::write(TestCertificates::issue(authority, localhost), dir.path(), QStringLiteral("trusted"));
    TestCertificates::write(TestCertificates::issue(stranger, localhost), dir.path(), QStringLiteral("unknown-issuer"));
    TestCertificates::write(TestCertificates::issue(authority, {QStringLiteral("shop.veskaro.test")}), dir.path(),
                            QStringLiteral("wrong-host"));
    TestCertificates::write(TestCertificates::issue(authority, localhost, -30, -1), dir.path(), QStringLiteral("expired"));

    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(QSslCertificate::fromData(authority.certificatePem, QSsl::Pem));
    QSslConfiguration::setDefaultConfiguration(configuration);

    // Links the window hands to the browser go nowhere.
    for (const char* scheme : {"http", "https", "file"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "deleteLater");
    QApplication::setQuitOnLastWindowClosed(false);
}

void PurchaseOverTls::cleanupTestCase()
{
    for (const char* scheme : {"http", "https", "file"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void PurchaseOverTls::useShop(const TlsShop& shop)
{
    qputenv("VESKARO_API_BASE_URL", shop.apiBase.toUtf8());
    qputenv("VESKARO_BEACON_URL", shop.beaconUrl.toUtf8());
    qputenv("VESKARO_SUPPORT_CHAT_URL", "https://support.veskaro.example/chat");
    ShopSettings::reload();
}

QString PurchaseOverTls::decodeQr(const QPixmap& picture) const
{
    // Enlarged without smoothing so the reader sees crisp modules.
    const QString file = dir.filePath(QStringLiteral("qr.png"));
    if (!picture.scaled(picture.size() * 3, Qt::KeepAspectRatio, Qt::FastTransformation).save(file))
        return QString();
    QProcess zbar;
    zbar.start(QStringLiteral(VESKARO_ZBARIMG), {QStringLiteral("--quiet"), QStringLiteral("--raw"), file});
    if (!zbar.waitForFinished(10000))
        return QString();
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

void PurchaseOverTls::buyAndPay()
{
    QTemporaryDir data;
    TlsShop shop(data.path(), dir.filePath(QStringLiteral("trusted.pem")), dir.filePath(QStringLiteral("trusted.key")));
    QVERIFY2(shop.listening(), "the shop did not start over HTTPS");
    useShop(shop);

    TestHelpers::LogCapture log;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* comboBox = window.findChild<QComboBox*>(QStringLiteral("comboBox"));
    auto* paymentPanel = window.findChild<QGroupBox*>(QStringLiteral("groupBox_order"));
    QTRY_VERIFY_WITH_TIMEOUT(comboBox->count() > 0, TimeoutMs);

    QTest::keyClicks(window.findChild<QLineEdit*>(QStringLiteral("lineEdit")), QStringLiteral("13800138000"));
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("pushButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(paymentPanel->isVisible(), TimeoutMs);

    // The QR code leads to the shop's own pay page, over HTTPS as well.
    const QPixmap qrPicture = window.findChild<QLabel*>(QStringLiteral("lbl_qrcode"))->pixmap(Qt::ReturnByValue);
    QVERIFY(!qrPicture.isNull());
    const QString payUrl = decodeQr(qrPicture);
    QVERIFY2(payUrl.startsWith(shop.apiBase.section(QLatin1Char('/'), 0, 2) + QStringLiteral("/pay/")), qPrintable(payUrl));
    QCOMPARE(shop.count("beacon_events"), 0);

    QNetworkAccessManager browser;
    std::unique_ptr<QNetworkReply> payment(browser.get(QNetworkRequest(QUrl(payUrl))));
    QSignalSpy paid(payment.get(), &QNetworkReply::finished);
    QVERIFY(paid.wait(TimeoutMs));
    QCOMPARE(payment->error(), QNetworkReply::NoError);

    QWidget* details = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((details = topLevelOfClass("detailform")) && details->isVisible(), TimeoutMs);
    auto* table = details->findChild<QTableWidget*>(QStringLiteral("tableWidget"));
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 1, TimeoutMs);
    QCOMPARE(table->item(0, 5)->text(), QStringLiteral("已支付"));
    QVERIFY(payUrl.contains(table->item(0, 0)->text()));
    QTRY_COMPARE_WITH_TIMEOUT(shop.count("beacon_events"), 1, TimeoutMs);
    QVERIFY(log.contains(QStringLiteral("[SUCCESS]支付成功")));
    QCOMPARE(log.count(QStringLiteral("urlerror")), 0);
    delete details;
}

void PurchaseOverTls::refused_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::newRow("unknown issuer") << QStringLiteral("unknown-issuer");
    QTest::newRow("wrong host name") << QStringLiteral("wrong-host");
    QTest::newRow("expired certificate") << QStringLiteral("expired");
}

// The window learns nothing from a shop it cannot verify: one transport
// failure for the catalogue, no order, nothing paid, no beacon.
void PurchaseOverTls::refused()
{
    QFETCH(QString, certificate);
    QTemporaryDir data;
    TlsShop shop(data.path(), dir.filePath(certificate + QStringLiteral(".pem")),
                 dir.filePath(certificate + QStringLiteral(".key")));
    QVERIFY2(shop.listening(), "the shop did not start over HTTPS");
    useShop(shop);

    TestHelpers::LogCapture log;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("[WARNING]urlerror:")), 1, TimeoutMs);
    QVERIFY(log.contains(shop.apiBase + QStringLiteral("/app/info/")));

    // Nothing more comes: no retry, no catalogue.
    QTest::qWait(2500);
    QCOMPARE(log.count(QStringLiteral("[WARNING]urlerror:")), 1);
    QCOMPARE(window.findChild<QComboBox*>(QStringLiteral("comboBox"))->count(), 0);
    QVERIFY(!window.findChild<QGroupBox*>(QStringLiteral("groupBox_order"))->isVisible());
    QVERIFY(!log.contains(QStringLiteral("[SUCCESS]")));
    QWidget* details = topLevelOfClass("detailform");
    QVERIFY(!details || !details->isVisible());
    QCOMPARE(shop.count("orders"), 0);
    QCOMPARE(shop.count("beacon_events"), 0);
}

QTEST_MAIN(PurchaseOverTls)
#include "tst_purchase_tls_e2e.moc"
