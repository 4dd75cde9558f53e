// The window on scaled screens. The same test program runs itself as a child at
// QT_SCALE_FACTOR 1, 1.5 and 2 (the factor must be set before the application
// object exists); each child saves how every compiled-in picture comes out in
// the window and where every widget lies, and the test compares the runs.

#include "support/WindowDriver.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

namespace {

const char* const GrabDirVariable = "VESKARO_DPI_GRAB_DIR";

// ---------------------------------------------------------------------------
// Child: draw the window and save what it shows.

void save(const QPixmap& picture, const QString& dir, const QString& name)
{
    if (!picture.toImage().save(QDir(dir).filePath(name + QStringLiteral(".png"))))
        qWarning("could not save %s", qPrintable(name));
}

// The button's icon as the button draws it (centred once the text is out of the way).
QPixmap buttonIcon(QPushButton* button)
{
    const QString text = button->text();
    button->setText(QString());
    const QSize icon = button->iconSize();
    const QPixmap shot =
        button->grab(QRect(button->rect().center() - QPoint(icon.width() / 2, icon.height() / 2), icon));
    button->setText(text);
    return shot;
}

// A label's picture, where the label puts it (left, centred vertically).
QPixmap labelPicture(QLabel* label)
{
    const QSize size = label->pixmap(Qt::ReturnByValue).size() / label->pixmap(Qt::ReturnByValue).devicePixelRatio();
    return label->grab(QRect(QPoint(0, (label->height() - size.height()) / 2), size));
}

QJsonObject geometryOf(QWidget* window)
{
    QJsonObject layout;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->objectName().isEmpty() || widget->objectName().startsWith(QLatin1String("qt_"))
            || !widget->isVisibleTo(window) || widget->window() != window)
            continue;
        const QRect r(widget->mapTo(window, QPoint(0, 0)), widget->size());
        const QSize hint = widget->sizeHint();
        const QString parent = widget->parentWidget() ? widget->parentWidget()->objectName() : QString();
        QRect inParent = widget->geometry();
        const QRect parentRect = widget->parentWidget() ? widget->parentWidget()->rect() : QRect();
        layout.insert(widget->objectName(),
                      QJsonObject{{QStringLiteral("x"), r.x()},
                                  {QStringLiteral("y"), r.y()},
                                  {QStringLiteral("w"), r.width()},
                                  {QStringLiteral("h"), r.height()},
                                  {QStringLiteral("hintW"), hint.width()},
                                  {QStringLiteral("hintH"), hint.height()},
                                  {QStringLiteral("class"), QString::fromLatin1(widget->metaObject()->className())},
                                  {QStringLiteral("parent"), parent},
                                  {QStringLiteral("insideParent"), parentRect.contains(inParent)}});
    }
    return layout;
}

int runGrabs(const QString& dir)
{
    WindowDriver f;
    f.serveCatalogue({WindowDriver::version(3, QStringLiteral("专业版"), QStringLiteral("199.00"))});
    f.serveOrders(false, 1500);
    MainWindow& window = f.openWindow(1);
    // Laid out and painted at the scale of this run.
    if (!WindowDriver::waitForPaint(&window))
        return 4;

    QJsonObject layouts;
    layouts.insert(QStringLiteral("main"), geometryOf(&window));
    QJsonObject info{{QStringLiteral("ratio"), window.devicePixelRatioF()}};

    for (const char* icon : {"icon_soft", "icon_safe", "icon_update", "icon_give", "icon_remote", "icon_permanent"})
        save(labelPicture(f.child<QLabel>(icon)), dir, QString::fromLatin1(icon));
    save(buttonIcon(f.myOrdersButton()), dir, QStringLiteral("ordd"));
    save(buttonIcon(f.child<QPushButton>("btn_connect")), dir, QStringLiteral("conn"));
    // The product logo is the coupon box's window icon: the window system asks for it at the window's ratio.
    save(QIcon(QStringLiteral(":image/logo.png")).pixmap(window.windowHandle(), QSize(462, 93)), dir,
         QStringLiteral("logo"));

    f.buy(QStringLiteral("13800138000"));
    if (!QTest::qWaitFor([&f] { return f.loadingShown(); }, 3000))
        return 2;
    QMovie* movie = f.loadingLabel()->movie();
    movie->setPaused(true);
    movie->jumpToFrame(0);
    QLabel* loading = f.loadingLabel();
    save(loading->grab(QRect(loading->rect().center() - QPoint(31, 31), QSize(64, 64))), dir,
         QStringLiteral("loading"));

    if (!QTest::qWaitFor([&f] { return f.paymentPageShown(); }, 5000))
        return 3;
    if (!WindowDriver::waitForPaint(&window))
        return 4;
    layouts.insert(QStringLiteral("payment"), geometryOf(&window));
    save(buttonIcon(f.child<QPushButton>("btn_alipay")), dir, QStringLiteral("ali"));

    QFile out(QDir(dir).filePath(QStringLiteral("layout.json")));
    if (!out.open(QIODevice::WriteOnly))
        return 4;
    info.insert(QStringLiteral("layouts"), layouts);
    out.write(QJsonDocument(info).toJson());
    return 0;
}

// ---------------------------------------------------------------------------
// Test side.

// Fine detail: the distinct edge pixels of a picture, those where the colour
// steps by a quarter or more to a neighbour. Rows and columns that merely repeat
// the one before are counted once, so a picture blown up from a smaller one by
// pixel doubling shows no more detail than the small one.
int detail(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const auto px = [&image](int x, int y) { return image.pixel(x, y); };
    const auto step = [](QRgb a, QRgb b) {
        return std::max({qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b)),
                         qAbs(qAlpha(a) - qAlpha(b))});
    };
    QVector<int> rows, columns;
    for (int y = 0; y < image.height(); ++y) {
        bool same = y > 0;
        for (int x = 0; same && x < image.width(); ++x)
            same = px(x, y) == px(x, y - 1);
        if (!same)
            rows << y;
    }
    for (int x = 0; x < image.width(); ++x) {
        bool same = x > 0;
        for (int y = 0; same && y < image.height(); ++y)
            same = px(x, y) == px(x - 1, y);
        if (!same)
            columns << x;
    }
    constexpr int Sharp = 32;
    int edges = 0;
    for (int i = 0; i < rows.size(); ++i) {
        for (int j = 0; j < columns.size(); ++j) {
            const QRgb here = px(columns[j], rows[i]);
            const bool sharp = (j + 1 < columns.size() && step(here, px(columns[j + 1], rows[i])) >= Sharp)
                || (j > 0 && step(here, px(columns[j - 1], rows[i])) >= Sharp)
                || (i + 1 < rows.size() && step(here, px(columns[j], rows[i + 1])) >= Sharp)
                || (i > 0 && step(here, px(columns[j], rows[i - 1])) >= Sharp);
            edges += sharp ? 1 : 0;
        }
    }
    return edges;
}

} // namespace

class tst_HighDpi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void everyPictureHasADoubleSizedTwin_data();
    void everyPictureHasADoubleSizedTwin();
    void picturesTwiceAsDetailedAtScale2_data();
    void picturesTwiceAsDetailedAtScale2();
    void layoutKeptWhenScaled_data();
    void layoutKeptWhenScaled();

private:
    static QStringList pictureNames();
    bool grabAt(const QString& factor, const QString& dir, bool withoutTwins = false);
    QImage picture(const QString& run, const QString& name) const;
    QJsonObject layout(const QString& run) const;

    QTemporaryDir runs;
};

QStringList tst_HighDpi::pictureNames()
{
    return {"icon_soft", "icon_safe", "icon_update", "icon_give", "icon_remote", "icon_permanent",
            "ordd",      "conn",      "logo",        "loading",   "ali"};
}

bool tst_HighDpi::grabAt(const QString& factor, const QString& dir, bool withoutTwins)
{
    QDir().mkpath(dir);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(GrabDirVariable), dir);
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), factor);
    env.remove(QStringLiteral("QT_SCREEN_SCALE_FACTORS"));
    env.remove(QStringLiteral("QT_AUTO_SCREEN_SCALE_FACTOR"));
    if (withoutTwins)
        env.insert(QStringLiteral("QT_HIGHDPI_DISABLE_2X_IMAGE_LOADING"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    // Generous: under the sanitizers a child takes several times longer.
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        return false;
    }
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

QImage tst_HighDpi::picture(const QString& run, const QString& name) const
{
    return QImage(runs.filePath(run + QLatin1Char('/') + name + QStringLiteral(".png")));
}

QJsonObject tst_HighDpi::layout(const QString& run) const
{
    QFile file(runs.filePath(run + QStringLiteral("/layout.json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

void tst_HighDpi::initTestCase()
{
    QVERIFY(runs.isValid());
    QVERIFY(grabAt(QStringLiteral("1"), runs.filePath(QStringLiteral("1"))));
    QVERIFY(grabAt(QStringLiteral("1.5"), runs.filePath(QStringLiteral("1.5"))));
    QVERIFY(grabAt(QStringLiteral("2"), runs.filePath(QStringLiteral("2"))));
    // The same at 2 with the twins switched off, as if they were missing: the
    // detail measure must tell the two apart or it proves nothing.
    QVERIFY(grabAt(QStringLiteral("2"), runs.filePath(QStringLiteral("2-no-twins")), true));
    QCOMPARE(layout(QStringLiteral("1")).value(QStringLiteral("ratio")).toDouble(), 1.0);
    QCOMPARE(layout(QStringLiteral("2")).value(QStringLiteral("ratio")).toDouble(), 2.0);
}

void tst_HighDpi::everyPictureHasADoubleSizedTwin_data()
{
    QTest::addColumn<QString>("resource");
    for (const char* name : {"1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg", "6.jpg", "ordd.png", "conn.png",
                             "loading.gif", "logo.png", "ali.jpg", "wx.jpg", "back.jpg"})
        QTest::newRow(name) << QStringLiteral(":/image/%1").arg(QString::fromLatin1(name));
}

void tst_HighDpi::everyPictureHasADoubleSizedTwin()
{
    QFETCH(QString, resource);
    QString twin = resource;
    twin.insert(twin.lastIndexOf(QLatin1Char('.')), QStringLiteral("@2x"));
    QImageReader single(resource);
    QImageReader doubled(twin);
    QVERIFY2(doubled.canRead(), qPrintable(twin));
    QCOMPARE(doubled.size(), single.size() * 2);
    QCOMPARE(doubled.imageCount(), single.imageCount()); // the animation keeps its frames
}

void tst_HighDpi::picturesTwiceAsDetailedAtScale2_data()
{
    QTest::addColumn<QString>("name");
    // Whether the 1x file alone is too small for scale 2. The selling-point
    // icons (80 pixels drawn at 40) and the button icons (32 drawn at 16) are
    // not: there the twin only tells above scale 2, and its presence is checked
    // by everyPictureHasADoubleSizedTwin.
    QTest::addColumn<bool>("twinNeededAt2");
    for (const QString& name : pictureNames())
        QTest::newRow(qPrintable(name)) << name << (name == QLatin1String("loading") || name == QLatin1String("logo"));
}

void tst_HighDpi::picturesTwiceAsDetailedAtScale2()
{
    QFETCH(QString, name);
    QFETCH(bool, twinNeededAt2);
    const QImage one = picture(QStringLiteral("1"), name);
    const QImage two = picture(QStringLiteral("2"), name);
    const QImage withoutTwin = picture(QStringLiteral("2-no-twins"), name);
    QVERIFY(!one.isNull() && !two.isNull() && !withoutTwin.isNull());
    QCOMPARE(two.size(), one.size() * 2);

    const int d1 = detail(one);
    const int d2 = detail(two);
    const int dWithout = detail(withoutTwin);
    qInfo("%s: detail %d at 1x, %d at 2x, %d at 2x without the @2x file", qPrintable(name), d1, d2, dWithout);
    QVERIFY(d1 > 20);
    // An edge twice as long in pixels: twice the detail. Measured 1.9 to 2.8
    // here; the anti-aliasing of small shapes costs up to a tenth, hence 1.8.
    QVERIFY2(d2 * 10 >= d1 * 18, qPrintable(QStringLiteral("%1 at 2x against %2 at 1x").arg(d2).arg(d1)));
    if (twinNeededAt2)
        QVERIFY2(dWithout * 10 < d1 * 15, qPrintable(QStringLiteral("without the twin still %1").arg(dWithout)));
}

void tst_HighDpi::layoutKeptWhenScaled_data()
{
    QTest::addColumn<QString>("factor");
    QTest::addColumn<QString>("view");
    for (const char* factor : {"1.5", "2"}) {
        for (const char* view : {"main", "payment"})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(factor, view))) << factor << view;
    }
}

void tst_HighDpi::layoutKeptWhenScaled()
{
    QFETCH(QString, factor);
    QFETCH(QString, view);
    const QJsonObject base =
        layout(QStringLiteral("1")).value(QStringLiteral("layouts")).toObject().value(view).toObject();
    const QJsonObject scaled = layout(factor).value(QStringLiteral("layouts")).toObject().value(view).toObject();
    QVERIFY(base.size() > 20);
    QCOMPARE(scaled.keys(), base.keys());

    QList<QPair<QString, QRect>> shown;
    QMap<QString, QRect> shownAt1;
    for (const QString& name : base.keys()) {
        const QJsonObject a = base.value(name).toObject();
        const QJsonObject b = scaled.value(name).toObject();
        const QRect ra(a.value("x").toInt(), a.value("y").toInt(), a.value("w").toInt(), a.value("h").toInt());
        const QRect rb(b.value("x").toInt(), b.value("y").toInt(), b.value("w").toInt(), b.value("h").toInt());
        // Same place and size in logical pixels, give or take a pixel of text measuring.
        QVERIFY2(qAbs(ra.x() - rb.x()) <= 2 && qAbs(ra.y() - rb.y()) <= 2 && qAbs(ra.width() - rb.width()) <= 2
                     && qAbs(ra.height() - rb.height()) <= 2,
                 qPrintable(QStringLiteral("%1 moved").arg(name)));
        QVERIFY2(b.value("insideParent").toBool() == a.value("insideParent").toBool(), qPrintable(name));
        const QString cls = b.value("class").toString();
        if (cls == QLatin1String("QPushButton") || cls == QLatin1String("QComboBox")
            || cls == QLatin1String("QLineEdit")
            || (cls == QLatin1String("QLabel") && name.startsWith(QLatin1String("label")))) {
            const int needW = b.value("hintW").toInt();
            const int needH = b.value("hintH").toInt();
            // Not clipped: its content needs no more room than it has, or at most
            // what it needed at scale 1 (a few are cut by design at every scale).
            const int needW1 = a.value("hintW").toInt();
            const int needH1 = a.value("hintH").toInt();
            QVERIFY2(needH <= rb.height() + 1 || needH <= needH1 + 1,
                     qPrintable(QStringLiteral("%1 too low").arg(name)));
            if (cls == QLatin1String("QPushButton"))
                QVERIFY2(needW <= rb.width() + 1 || needW <= needW1 + 1,
                         qPrintable(QStringLiteral("%1 too narrow").arg(name)));
            shown << qMakePair(name, rb);
            shownAt1.insert(name, ra);
        }
    }
    // No two controls or captions overlap that do not at scale 1 already (the
    // bottom-left picture reaches into the payment page's note at every scale).
    for (int i = 0; i < shown.size(); ++i) {
        for (int j = i + 1; j < shown.size(); ++j) {
            const bool overlapAt1 = shownAt1.value(shown[i].first).intersects(shownAt1.value(shown[j].first));
            QVERIFY2(overlapAt1 || !shown[i].second.intersects(shown[j].second),
                     qPrintable(shown[i].first + QStringLiteral(" overlaps ") + shown[j].first));
        }
    }
}

int main(int argc, char** argv)
{
    const QString grabDir = qEnvironmentVariable(GrabDirVariable);
    if (!grabDir.isEmpty()) {
        // As the program itself starts.
        QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
        QApplication app(argc, argv);
        return runGrabs(grabDir);
    }
    QApplication app(argc, argv);
    tst_HighDpi test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_highdpi.moc"
