/*
 * Compares the icons ResourcePicture::icon makes with those QIcon makes from the same path, and
 * checks that reading a PNG leaves Qt's image format plug-ins unloaded. The plug-in test has to
 * run before the others, because its last step loads the plug-ins and they then show up in the
 * process's memory map. main() sets a scale factor of 2 before the application exists, and the
 * "@2x" test depends on that.
 */
#include "ui/ResourcePicture.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Whether any image format plug-in has been loaded into this process.
bool imagePluginLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    // An unreadable map counts as no plug-in, yet the first test still fails then, because it ends
    // by requiring a loaded one.
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains("/imageformats/");
}

QImage pixelsOf(const QIcon& icon, const QSize& size)
{
    // One pixel format on both sides lets QImage's comparison judge the pixels rather than how
    // each icon stored them.
    return icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage filled(const QSize& size, const QColor& color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

} // namespace

class tst_ResourcePicture : public QObject
{
    Q_OBJECT

private slots:
    // First: until then nothing in this process has read a picture.
    void readsPngWithoutImagePlugins();
    void sameIconAsQIcon_data();
    void sameIconAsQIcon();
    void addsTheHighDpiVariantLikeQIcon();
};

void tst_ResourcePicture::readsPngWithoutImagePlugins()
{
    QVERIFY(!imagePluginLoaded());
    const QIcon icon = ResourcePicture::icon(QStringLiteral(":/image/ordd.png"));
    QVERIFY(!icon.isNull());
    QVERIFY(!pixelsOf(icon, QSize(32, 32)).isNull());
    QVERIFY(!imagePluginLoaded());

    // What the check is for: Qt's own file icon loads the plug-ins.
    const QIcon qtIcon(QStringLiteral(":/image/ordd.png"));
    QVERIFY(!qtIcon.isNull());
    QVERIFY(imagePluginLoaded());
}

void tst_ResourcePicture::sameIconAsQIcon_data()
{
    QTest::addColumn<QString>("path");

    QTest::newRow("PNG icon") << QStringLiteral(":/image/ordd.png");
    QTest::newRow("name without the slash after the colon") << QStringLiteral(":image/conn.png");
    QTest::newRow("JPEG icon") << QStringLiteral(":/image/ali.jpg");
    QTest::newRow("missing picture") << QStringLiteral(":/image/missing.png");
}

void tst_ResourcePicture::sameIconAsQIcon()
{
    QFETCH(QString, path);

    const QIcon ours = ResourcePicture::icon(path);
    const QIcon qts(path);
    QCOMPARE(ours.isNull(), qts.isNull());
    QCOMPARE(ours.availableSizes(), qts.availableSizes());
    // The two extra sizes keep the loop running when a picture reports no sizes of its own.
    for (const QSize& size : qts.availableSizes() + QList<QSize>{QSize(16, 16), QSize(64, 64)})
        QCOMPARE(pixelsOf(ours, size), pixelsOf(qts, size));
}

void tst_ResourcePicture::addsTheHighDpiVariantLikeQIcon()
{
    QCOMPARE(qApp->devicePixelRatio(), 2.0); // set up in main()
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("picture.png"));
    QVERIFY(filled(QSize(16, 16), Qt::red).save(path));
    QVERIFY(filled(QSize(32, 32), Qt::blue).save(dir.filePath(QStringLiteral("picture@2x.png"))));

    const QIcon ours = ResourcePicture::icon(path);
    const QIcon qts(path);
    QCOMPARE(ours.availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32)}));
    QCOMPARE(ours.availableSizes(), qts.availableSizes());
    // At ratio 2 these sizes ask for 32 and 64 device pixels; no picture has 64, so the larger,
    // blue one serves both.
    for (const QSize& size : {QSize(16, 16), QSize(32, 32)}) {
        const QImage pixels = pixelsOf(ours, size);
        QCOMPARE(pixels, pixelsOf(qts, size));
        // On this screen a 16 × 16 icon is drawn from the 32 × 32 picture.
        QCOMPARE(pixels.pixelColor(0, 0), QColor(Qt::blue));
    }
}

int main(int argc, char** argv)
{
    // A screen of twice the pixel ratio, so that "@2x" pictures count.
    qputenv("QT_SCALE_FACTOR", "2");
    // Without this attribute QIcon::pixmap() ignores the screen's ratio, and a 16 × 16 request
    // would give the red picture.
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    tst_ResourcePicture test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_resourcepicture.moc"
