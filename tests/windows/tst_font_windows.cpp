// The application font on Windows: "Microsoft YaHei" where Windows has it,
// otherwise the same stand-in CJK faces as on Linux, so that the Chinese
// texts never fall back to a face without them.

#include "app/StoreFront.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QStandardPaths>
#include <QtTest>

namespace {

// prepareApplication() also makes sure of the desktop shortcut; whatever this
// test program leaves there is put back as it was.
QString shortcutPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + QStringLiteral("/Veskaro安装助手.lnk");
}

} // namespace

class tst_FontWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void uiFontOrItsStandIn();

private:
    QByteArray savedShortcut;
    bool hadShortcut = false;
};

void tst_FontWindows::initTestCase()
{
    // Only the real Windows platform sees the system's fonts.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("windows"));
    QFile shortcut(shortcutPath());
    hadShortcut = shortcut.open(QIODevice::ReadOnly);
    if (hadShortcut)
        savedShortcut = shortcut.readAll();
}

void tst_FontWindows::cleanupTestCase()
{
    QFile::remove(shortcutPath());
    if (hadShortcut) {
        QFile shortcut(shortcutPath());
        if (shortcut.open(QIODevice::WriteOnly))
            shortcut.write(savedShortcut);
    }
}

void tst_FontWindows::uiFontOrItsStandIn()
{
    const QString family = QStringLiteral("Microsoft YaHei");
    const bool present = QFontDatabase().families().contains(family, Qt::CaseInsensitive);
    StoreFront::prepareApplication();

    const QFont font = QApplication::font();
    QCOMPARE(font.family(), family);
    QCOMPARE(font.pointSize(), 8);

    const QString resolved = QFontInfo(font).family();
    qInfo("Microsoft YaHei %s; the font resolves to %s", present ? "present" : "missing", qPrintable(resolved));
    if (present) {
        QVERIFY(QFont::substitutes(family).isEmpty());
        QCOMPARE(resolved.toLower(), family.toLower());
    } else {
        QVERIFY(QFont::substitutes(family).contains(QStringLiteral("WenQuanYi Micro Hei"), Qt::CaseInsensitive));
        QVERIFY2(QFont::substitutes(family).contains(resolved, Qt::CaseInsensitive), qPrintable(resolved));
    }
    // The face that is used has the window's Chinese letters.
    const QFontMetrics metrics(font);
    for (const QChar letter : QStringLiteral("安装助手立即激活"))
        QVERIFY2(metrics.inFont(letter), qPrintable(QString(letter)));
}

QTEST_MAIN(tst_FontWindows)
#include "tst_font_windows.moc"
