// Any reply body under any endpoint tag into a real main window, in one of four
// states of the purchase flow. The first input byte picks the tag (the six
// paths, the beacon URL and a few near misses) and the state; the rest is the
// body. Every input gets a fresh window so a finding replays on its own.
//
// Nothing may leave the machine: the API base is a closed loopback port and
// every other connection (pictures at URLs from the input) goes through a proxy
// on that same closed port.

#include "FuzzCheck.h"

#include "api/ShopApi.h"
#include "api/ShopSettings.h"
#include "support/ShopReplies.h"
#include "support/TestHelpers.h"
#include "support/WindowDriver.h"
#include "ui/MainWindow.h"
#include "ui/detailform.h"

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <climits>
#include <cstddef>
#include <cstdint>

namespace {

QStringList tags;

enum State { Fresh, CatalogueLoaded, PaymentPageShown, LookupOpen, StateCount };

QByteArray appInfoReply()
{
    QJsonObject entry = ShopReplies::app(1, QStringLiteral("http://127.0.0.1:8000/static/logo.png"),
                                         QStringLiteral("Veskaro安装助手"), QStringLiteral("<b>Veskaro</b>"));
    entry.insert(QStringLiteral("detail_logo"), QStringLiteral("http://127.0.0.1:8000/static/detail_logo.png"));
    entry.insert(QStringLiteral("background_image"), QStringLiteral("http://127.0.0.1:8000/static/background.jpg"));
    entry.insert(QStringLiteral("left_down_image"), QStringLiteral("http://127.0.0.1:8000/static/left_down.png"));
    return ShopReplies::listReply({entry});
}

QByteArray versionInfoReply()
{
    return ShopReplies::listReply(
        {ShopReplies::version(1, QStringLiteral("标准版"), QStringLiteral("199.00"), QStringLiteral("20.00"),
                              QStringLiteral("http://127.0.0.1:8000/download/a.txt"), true, QStringLiteral("x"))});
}

// A 1 x 1 PNG.
const QString QrCodeText = QStringLiteral(
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGNgAAAAAgABSK+kcQAAAABJRU5ErkJggg==");

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void deliver(MainWindow& window, const QByteArray& body, const QString& tag)
{
    FUZZ_CHECK(QMetaObject::invokeMethod(&window, "handleHttpResponse", Q_ARG(QByteArray, body), Q_ARG(QString, tag)));
}

void bringInto(MainWindow& window, State state)
{
    if (state == Fresh)
        return;
    deliver(window, appInfoReply(), ShopApi::AppInfoPath);
    deliver(window, versionInfoReply(), ShopApi::VersionInfoPath);
    WindowDriver driver(window);
    if (state == PaymentPageShown) {
        QLineEdit* mobile = driver.mobileField();
        QPushButton* buy = driver.buyButton();
        FUZZ_CHECK(mobile && buy);
        mobile->setText(QStringLiteral("13800138000"));
        buy->click();
        deliver(window,
                ShopReplies::envelope(ShopReplies::order(QStringLiteral("20240501102030123456"), false, QrCodeText)),
                ShopApi::WxChatUrlPath);
        deliver(window, ShopReplies::envelope(ShopReplies::qrCode(QrCodeText)), ShopApi::AliUrlPath);
    }
    if (state == LookupOpen) {
        QPushButton* lookup = driver.myOrdersButton();
        FUZZ_CHECK(lookup);
        lookup->click();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window's own debug lines would flood the fuzzer's output and slow it.
    if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "*.debug=false");
    static QApplication* const app = new QApplication(*argc, *argv);
    (void)app;

    const int port = TestHelpers::closedPort();
    FUZZ_CHECK(port > 1);
    qputenv("VESKARO_API_BASE_URL", QStringLiteral("http://127.0.0.1:%1/api/soft").arg(port).toUtf8());
    qputenv("VESKARO_BEACON_URL", QStringLiteral("http://127.0.0.1:%1/hc").arg(port).toUtf8());
    ShopSettings::reload();
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), port));

    tags = QStringList{ShopApi::AppInfoPath,
                       ShopApi::VersionInfoPath,
                       ShopApi::WxChatUrlPath,
                       ShopApi::AliUrlPath,
                       ShopApi::PayStatusPath,
                       ShopApi::OrderMobilePath,
                       ShopSettings::beaconUrl(),
                       QStringLiteral("/app/info"),
                       QStringLiteral("/APP/INFO/"),
                       QStringLiteral("app/info/"),
                       QStringLiteral("/order/pay_status//"),
                       QString()};
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > static_cast<size_t>(INT_MAX))
        return 0;
    const int tagIndex = data[0] % tags.size();
    const auto state = static_cast<State>((data[0] / tags.size()) % StateCount);
    const QByteArray body(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));

    {
        MainWindow window;
        window.show();
        bringInto(window, state);
        settle();

        deliver(window, body, tags.at(tagIndex));
        settle();
    }
    // The lookup window has no parent and outlives its main window on purpose;
    // the next input must not find it.
    delete WindowDriver::lookupWindow();
    // Nor the client's network manager, which lives as long as the application
    // (never deleted here): deleting it stops the thread it talks HTTP on, which
    // would otherwise still be busy with this input's requests at the next
    // input, or when the exit handlers tear down what that thread uses.
    delete qApp->findChild<QNetworkAccessManager*>(QString(), Qt::FindDirectChildrenOnly);
    return 0;
}
