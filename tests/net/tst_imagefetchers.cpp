/*
 * Checks two classes that fetch a picture over HTTP and put it on a widget: ImageLoader on a
 * QLabel, ImageDownloader as the background in a widget's palette. Constructing one with a URL and
 * its target starts the fetch; the tests make no further call on it. They then watch the target
 * itself for a pixmap, a style sheet or the auto-fill flag. Where a failure should change nothing,
 * there is no such sign to wait for, so a second, slower fetch onto a control widget shows when
 * the first must be over.
 */
#include "net/ImageDownloader.h"
#include "net/ImageLoader.h"

#include "support/FakeShopServer.h"
#include "support/TestHelpers.h"
#include "support/WindowDriver.h"

#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace {

// Limit for one wait; a passing check ends as soon as the widget shows the expected change.
constexpr int TimeoutMs = 10000;
// Compared word for word with the label's style sheet, so the loader has to pass it on unchanged.
const QString LogoSheet = QStringLiteral("QLabel {margin-top:32px;}");

// The content type stays image/png even when the bytes are JPEG, so the JPG rows also show that
// the picture is decoded in spite of that header.
FakeShopServer::Reply picture(const QSize& size, const char* format = "PNG", QColor color = Qt::darkBlue)
{
    FakeShopServer::Reply reply;
    reply.body = TestHelpers::pictureBytes(size, format, color);
    reply.contentType = "image/png";
    return reply;
}

QPixmap shown(const QLabel& label)
{
    // The by-value form gives a null pixmap when the label has none, so callers can ask for
    // isNull() or size() without checking a pointer first.
    return label.pixmap(Qt::ReturnByValue);
}

// JPEG is lossy; a colour within a few steps is the same colour.
bool nearlyEqual(const QColor& a, const QColor& b)
{
    // For Qt::darkBlue, which is (0, 0, 128), blue values from 122 to 134 pass and red and green
    // may reach 6. Alpha is not compared.
    return qAbs(a.red() - b.red()) <= 6 && qAbs(a.green() - b.green()) <= 6 && qAbs(a.blue() - b.blue()) <= 6;
}

bool labelHasPicture(const QLabel& label)
{
    return !shown(label).isNull();
}

} // namespace

class tst_ImageFetchers : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loaderFitsPictureIntoBox_data();
    void loaderFitsPictureIntoBox();
    void loaderUsesPlainGet();
    void failedLoadLeavesLabelUntouched_data();
    void failedLoadLeavesLabelUntouched();
    void loaderWithNoPictureStillStylesAndFixes();
    void backgroundCoversWidget_data();
    void backgroundCoversWidget();
    void backgroundIsNotRescaledOnResize();
    void failedBackgroundLeavesPalette();
    void backgroundWithNoPictureStillInstallsPalette();

private:
    std::unique_ptr<FakeShopServer> server;
};

void tst_ImageFetchers::init()
{
    // No API base is set here, because the fetchers are given complete URLs.
    server = std::make_unique<FakeShopServer>();
}

void tst_ImageFetchers::cleanup()
{
    server.reset();
}

// The box is 462 by 93 and the aspect ratio is kept, with fractions dropped. A 100 by 20 picture
// grows by 4.62 to 462 by 92.4, which becomes 92; a 100 by 200 one is limited by the height and
// gets 46.5, which becomes 46.
void tst_ImageFetchers::loaderFitsPictureIntoBox_data()
{
    QTest::addColumn<QSize>("pictureSize");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("scaled");

    QTest::newRow("wide logo halved") << QSize(924, 186) << QByteArray("PNG") << QSize(462, 93);
    QTest::newRow("small logo enlarged") << QSize(100, 20) << QByteArray("PNG") << QSize(462, 92);
    QTest::newRow("tall picture fits height") << QSize(100, 200) << QByteArray("JPG") << QSize(46, 93);
    QTest::newRow("exact size") << QSize(462, 93) << QByteArray("PNG") << QSize(462, 93);
}

void tst_ImageFetchers::loaderFitsPictureIntoBox()
{
    QFETCH(QSize, pictureSize);
    QFETCH(QByteArray, format);
    QFETCH(QSize, scaled);

    server->setReply(QStringLiteral("/pics/detail_logo"), picture(pictureSize, format.constData()));
    QLabel label;
    // A starting size unlike the expected one, so that 462 by 100 below can come from the loader
    // alone.
    label.resize(300, 40);
    // The first pair of numbers is the box for the picture, the second the fixed size of the
    // label.
    ImageLoader loader(QUrl(server->url(QStringLiteral("/pics/detail_logo"))), &label, LogoSheet, 462, 93, 462, 100);

    QTRY_VERIFY_WITH_TIMEOUT(labelHasPicture(label), TimeoutMs);
    // From here on nothing waits any more, so the loader must set pixmap, style sheet and size in
    // one go, before control returns to the event loop.
    QCOMPARE(shown(label).size(), scaled);
    // The right size alone could also be a blank pixmap; the middle pixel shows that the picture
    // itself was drawn.
    const QColor centre = shown(label).toImage().pixelColor(scaled.width() / 2, scaled.height() / 2);
    QVERIFY2(nearlyEqual(centre, Qt::darkBlue), qPrintable(centre.name()));
    QCOMPARE(label.styleSheet(), LogoSheet);
    QCOMPARE(label.minimumSize(), QSize(462, 100));
    QCOMPARE(label.maximumSize(), QSize(462, 100));
    QCOMPARE(label.size(), QSize(462, 100));
}

void tst_ImageFetchers::loaderUsesPlainGet()
{
    server->setReply(QStringLiteral("/pics/left_down"), picture(QSize(328, 80)));
    QLabel label;
    // The box is half the picture, 164 by 40, while the label becomes 80 high: picture and label
    // sizes are independent of each other.
    ImageLoader loader(QUrl(server->url(QStringLiteral("/pics/left_down"))), &label,
                       QStringLiteral("margin-left:12px;"), 164, 40, 164, 80);
    QTRY_VERIFY_WITH_TIMEOUT(labelHasPicture(label), TimeoutMs);
    QCOMPARE(shown(label).size(), QSize(164, 40));
    QCOMPARE(label.size(), QSize(164, 80));

    const QList<FakeShopServer::Request> received = server->requestsTo(QStringLiteral("/pics/left_down"));
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.at(0).method, QStringLiteral("GET"));
    QVERIFY(received.at(0).body.isEmpty());
    QVERIFY(received.at(0).contentType.isEmpty());
}

void tst_ImageFetchers::failedLoadLeavesLabelUntouched_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("404") << 404;
    QTest::newRow("500") << 500;
}

void tst_ImageFetchers::failedLoadLeavesLabelUntouched()
{
    QFETCH(int, status);

    // The error page is itself a picture: only the status may keep it off the label.
    FakeShopServer::Reply failing = picture(QSize(924, 186));
    failing.status = status;
    server->setReply(QStringLiteral("/pics/missing"), failing);
    // A second fetch that finishes well after the failing one tells when to look.
    FakeShopServer::Reply late = picture(QSize(10, 10));
    // Long enough for the failing reply to be handled before this one arrives.
    late.delayMs = 300;
    server->setReply(QStringLiteral("/pics/late"), late);

    QLabel label;
    label.setText(QStringLiteral("TextLabel"));
    label.resize(321, 45);
    QLabel control;
    ImageLoader loader(QUrl(server->url(QStringLiteral("/pics/missing"))), &label, LogoSheet, 462, 93, 462, 100);
    // The control fetch starts only when the failing request is known to be at the server. Started
    // together, the two could arrive in either order.
    QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo(QStringLiteral("/pics/missing")).size(), 1, TimeoutMs);
    ImageLoader controlLoader(QUrl(server->url(QStringLiteral("/pics/late"))), &control, QString(), 5, 5, 5, 5);
    QTRY_VERIFY_WITH_TIMEOUT(labelHasPicture(control), TimeoutMs);

    QVERIFY(!labelHasPicture(label));
    QCOMPARE(label.text(), QStringLiteral("TextLabel"));
    QVERIFY(label.styleSheet().isEmpty());
    QCOMPARE(label.size(), QSize(321, 45));
    // QWIDGETSIZE_MAX is the limit of a widget that was never given one, so this shows that no
    // fixed size was set.
    QCOMPARE(label.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

void tst_ImageFetchers::loaderWithNoPictureStillStylesAndFixes()
{
    FakeShopServer::Reply notAPicture;
    notAPicture.body = "<html>not a picture</html>";
    notAPicture.contentType = "text/html";
    server->setReply(QStringLiteral("/pics/broken"), notAPicture);

    QLabel label;
    label.resize(10, 10);
    ImageLoader loader(QUrl(server->url(QStringLiteral("/pics/broken"))), &label, LogoSheet, 462, 93, 462, 100);
    // No pixmap will come, so the style sheet is the sign to wait for. Here the request succeeds
    // and just the decoding fails: unlike after an error status, sheet and fixed size are still
    // applied.
    QTRY_COMPARE_WITH_TIMEOUT(label.styleSheet(), LogoSheet, TimeoutMs);
    QVERIFY(!labelHasPicture(label));
    QCOMPARE(label.minimumSize(), QSize(462, 100));
    QCOMPARE(label.maximumSize(), QSize(462, 100));
}

// The picture must cover the whole widget, so the larger of the two factors counts. For 400 by 300
// on 600 by 600 these are 1.5 and 2, and 2 gives 800 by 600; the part that sticks out is not cut
// from the texture.
void tst_ImageFetchers::backgroundCoversWidget_data()
{
    QTest::addColumn<QSize>("pictureSize");
    QTest::addColumn<QSize>("widgetSize");
    QTest::addColumn<QSize>("textureSize");

    QTest::newRow("landscape for a square") << QSize(400, 300) << QSize(600, 600) << QSize(800, 600);
    QTest::newRow("portrait for a square") << QSize(300, 400) << QSize(600, 600) << QSize(600, 800);
    QTest::newRow("larger shrunk to cover") << QSize(1000, 1508) << QSize(500, 754) << QSize(500, 754);
}

void tst_ImageFetchers::backgroundCoversWidget()
{
    QFETCH(QSize, pictureSize);
    QFETCH(QSize, widgetSize);
    QFETCH(QSize, textureSize);

    server->setReply(QStringLiteral("/pics/background"), picture(pictureSize, "JPG"));
    QWidget widget;
    widget.resize(widgetSize);
    QPalette earlier = widget.palette();
    // A mark on the old palette; it has to be gone once the new one is installed.
    earlier.setColor(QPalette::WindowText, Qt::red);
    widget.setPalette(earlier);
    // The wait below takes this flag as the sign that the background has arrived, so it must be
    // off at the start.
    QVERIFY(!widget.autoFillBackground());

    ImageDownloader downloader(QUrl(server->url(QStringLiteral("/pics/background"))), &widget);
    QTRY_VERIFY_WITH_TIMEOUT(widget.autoFillBackground(), TimeoutMs);

    // The texture must be set for each colour group, or the background would vanish when the
    // window loses focus or is disabled.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QBrush brush = widget.palette().brush(group, QPalette::Window);
        QCOMPARE(brush.style(), Qt::TexturePattern);
        QCOMPARE(brush.texture().size(), textureSize);
    }
    // The palette is a fresh default one, not the widget's earlier palette with a new brush.
    QCOMPARE(widget.palette().color(QPalette::WindowText), QPalette().color(QPalette::WindowText));
    QCOMPARE(server->requestsTo(QStringLiteral("/pics/background")).at(0).method, QStringLiteral("GET"));
}

void tst_ImageFetchers::backgroundIsNotRescaledOnResize()
{
    server->setReply(QStringLiteral("/pics/background"), picture(QSize(400, 300), "JPG"));
    QWidget widget;
    widget.resize(600, 600);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    ImageDownloader downloader(QUrl(server->url(QStringLiteral("/pics/background"))), &widget);
    QTRY_VERIFY_WITH_TIMEOUT(widget.autoFillBackground(), TimeoutMs);
    QCOMPARE(widget.palette().brush(QPalette::Window).texture().size(), QSize(800, 600));

    // Covering 1200 by 300 would need 1200 by 900, so a texture still at 800 by 600 shows that the
    // picture was not scaled anew.
    widget.resize(1200, 300);
    // Painted at the new size: the resize has been handled.
    QVERIFY(WindowDriver::waitForPaint(&widget, TimeoutMs));
    QCOMPARE(widget.size(), QSize(1200, 300));
    QCOMPARE(widget.palette().brush(QPalette::Window).texture().size(), QSize(800, 600));
    // The resize must not fetch the picture a second time either.
    QCOMPARE(server->requestsTo(QStringLiteral("/pics/background")).size(), 1);
}

void tst_ImageFetchers::failedBackgroundLeavesPalette()
{
    FakeShopServer::Reply failing = picture(QSize(400, 300));
    failing.status = 404;
    server->setReply(QStringLiteral("/pics/missing"), failing);
    FakeShopServer::Reply late = picture(QSize(10, 10));
    late.delayMs = 300;
    server->setReply(QStringLiteral("/pics/late"), late);

    QWidget widget;
    widget.resize(600, 600);
    QPalette earlier = widget.palette();
    // A plain yellow window colour makes any replaced palette visible: it is compared at the end.
    earlier.setColor(QPalette::Window, Qt::yellow);
    widget.setPalette(earlier);
    QWidget control;
    ImageDownloader downloader(QUrl(server->url(QStringLiteral("/pics/missing"))), &widget);
    QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo(QStringLiteral("/pics/missing")).size(), 1, TimeoutMs);
    // Same method as for the label: the control's reply comes 300 ms late, so once its background
    // is there, the 404 has been dealt with.
    ImageDownloader controlDownloader(QUrl(server->url(QStringLiteral("/pics/late"))), &control);
    QTRY_VERIFY_WITH_TIMEOUT(control.autoFillBackground(), TimeoutMs);

    QVERIFY(!widget.autoFillBackground());
    QCOMPARE(widget.palette().brush(QPalette::Window).style(), Qt::SolidPattern);
    QCOMPARE(widget.palette().color(QPalette::Window), QColor(Qt::yellow));
}

void tst_ImageFetchers::backgroundWithNoPictureStillInstallsPalette()
{
    FakeShopServer::Reply notAPicture;
    notAPicture.body = "no picture here";
    notAPicture.contentType = "text/plain";
    server->setReply(QStringLiteral("/pics/broken"), notAPicture);

    QWidget widget;
    widget.resize(600, 600);
    QPalette earlier = widget.palette();
    earlier.setColor(QPalette::Window, Qt::yellow);
    widget.setPalette(earlier);
    ImageDownloader downloader(QUrl(server->url(QStringLiteral("/pics/broken"))), &widget);
    // The flag is set even though the bytes hold no picture, which is why it can serve as the sign
    // here too.
    QTRY_VERIFY_WITH_TIMEOUT(widget.autoFillBackground(), TimeoutMs);
    // A brush made from an empty pixmap carries no texture (Qt makes it NoBrush);
    // the earlier palette is gone all the same.
    QVERIFY(widget.palette().brush(QPalette::Window).texture().isNull());
    QVERIFY(widget.palette().color(QPalette::Window) != QColor(Qt::yellow));
}

// Labels and widgets need a QApplication, which this macro creates when the test is built with Qt
// Widgets.
QTEST_MAIN(tst_ImageFetchers)
#include "tst_imagefetchers.moc"
