// Start-up of the real Windows program: the desktop shortcut is a shell link
// (.lnk) to the executable, written once and then left alone, and the log
// arrives the way Windows writes it.
//
// The desktop is the one of the Wine prefix the test runs in; scripts/windows
// gives every run a fresh prefix in a temporary folder.

#include "WineProgramRun.h"
#include "support/AssistantLog.h"
#include "support/TestHelpers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <windows.h>

using namespace AssistantLog;

namespace {

// The first bytes of every shell link: header size 0x4C and the link CLSID
// {00021401-0000-0000-C000-000000000046}.
const QByteArray ShellLinkHeader = QByteArray::fromHex("4c0000000114020000000000c000000000000046");

QString executable()
{
    return QFileInfo(QString::fromUtf8(VESKARO_ASSISTANT_EXE)).absoluteFilePath();
}

QString desktop()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QString shortcutPath()
{
    return desktop() + QLatin1Char('/') + ShortcutName;
}

// A line as it arrives after the trip through the local 8-bit code page.
QString asLogged(const QString& text)
{
    return QString::fromLocal8Bit(text.toLocal8Bit());
}

// A run of the program; its log is read in the local 8-bit code page.
class AssistantRun : public WineProgramRun
{
public:
    AssistantRun()
        : WineProgramRun(executable())
    {
    }

    bool waitForLine(const QString& text)
    {
        return waitUntil([&] { return indexOf(text) >= 0; });
    }

    // Windows writes the console log in the local 8-bit code page.
    QStringList lines() const { return QString::fromLocal8Bit(raw).remove(QLatin1Char('\r')).split(QLatin1Char('\n')); }

    int indexOf(const QString& text) const
    {
        const QStringList all = lines();
        const QString wanted = asLogged(text);
        for (int i = 0; i < all.size(); ++i) {
            if (all.at(i).contains(wanted))
                return i;
        }
        return -1;
    }

    QString log() const { return QString::fromLocal8Bit(raw); }
};

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_StartupWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void firstStartWritesShellLink();
    void secondStartLeavesShortcutAlone();
    void anyFileOfThatNameCounts_data();
    void anyFileOfThatNameCounts();
    void logUsesTheLocalCodePage();

private:
    QByteArray savedShortcut;
    bool hadShortcut = false;
};

void tst_StartupWindows::initTestCase()
{
    QVERIFY2(QFileInfo::exists(executable()), qPrintable(executable()));
    QVERIFY2(QFileInfo(desktop()).isDir(), qPrintable(desktop()));
    hadShortcut = QFileInfo::exists(shortcutPath());
    if (hadShortcut)
        savedShortcut = contentOf(shortcutPath());
}

void tst_StartupWindows::init()
{
    QFile::remove(shortcutPath());
    QVERIFY(!QFileInfo::exists(shortcutPath()));
}

void tst_StartupWindows::cleanupTestCase()
{
    QFile::remove(shortcutPath());
    if (hadShortcut) {
        QFile file(shortcutPath());
        if (file.open(QIODevice::WriteOnly))
            file.write(savedShortcut);
    }
}

void tst_StartupWindows::firstStartWritesShellLink()
{
    AssistantRun run;
    QVERIFY2(run.waitForLine(MainPageLine), qPrintable(run.log()));
    run.stop();

    const int start = run.indexOf(StartLine);
    const int appPath = run.lines().indexOf(AppPathLine + QStringLiteral(" \"") + executable() + QLatin1Char('"'));
    const int mainPage = run.indexOf(MainPageLine);
    QVERIFY2(start >= 0 && appPath >= 0, qPrintable(run.log()));
    QVERIFY(start < appPath);
    QVERIFY(appPath < mainPage);
    QCOMPARE(run.indexOf(FoundLine), -1);

    // A real shell link, not a copy or a symbolic link, that the shell
    // resolves to the program.
    const QByteArray link = contentOf(shortcutPath());
    QVERIFY2(link.startsWith(ShellLinkHeader), link.left(20).toHex().constData());
    const QFileInfo info(shortcutPath());
    QVERIFY(info.isShortcut());
    QCOMPARE(QDir::cleanPath(info.symLinkTarget()).toLower(), executable().toLower());
    QCOMPARE(QDir(desktop()).entryList({QStringLiteral("Veskaro*")}, QDir::Files), QStringList{ShortcutName});
}

void tst_StartupWindows::secondStartLeavesShortcutAlone()
{
    {
        AssistantRun first;
        QVERIFY(first.waitForLine(MainPageLine));
    }
    const QByteArray before = contentOf(shortcutPath());
    const QDateTime modified = QFileInfo(shortcutPath()).lastModified();
    QVERIFY(before.startsWith(ShellLinkHeader));
    // A rewrite would now get a later modification time: the file system's
    // clock has moved past the shortcut's.
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    QVERIFY(TestHelpers::waitForFileClockPast(shortcutPath(), scratch.path()));

    AssistantRun second;
    QVERIFY2(second.waitForLine(MainPageLine), qPrintable(second.log()));
    second.stop();

    QVERIFY2(second.indexOf(FoundLine) >= 0, qPrintable(second.log()));
    QVERIFY(second.indexOf(AppPathLine) < second.indexOf(FoundLine));
    QVERIFY(second.indexOf(FoundLine) < second.indexOf(MainPageLine));
    QCOMPARE(contentOf(shortcutPath()), before);
    QCOMPARE(QFileInfo(shortcutPath()).lastModified(), modified);
}

void tst_StartupWindows::anyFileOfThatNameCounts_data()
{
    QTest::addColumn<QString>("target"); // the shortcut's target; a plain file if empty

    QTest::newRow("plain file") << QString();
    QTest::newRow("shortcut to a moved program") << QStringLiteral("C:/gone/veskaro-assistant.exe");
}

// Only the existence of the file counts: Windows must not see through a .lnk
// to its target and then write a new one over it.
void tst_StartupWindows::anyFileOfThatNameCounts()
{
    QFETCH(QString, target);
    if (target.isEmpty()) {
        QFile plain(shortcutPath());
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("not a shortcut");
    } else {
        QVERIFY(QFile(target).link(shortcutPath()));
        QVERIFY(!QFileInfo::exists(target));
    }
    const QByteArray before = contentOf(shortcutPath());
    QVERIFY(!before.isEmpty());

    AssistantRun run;
    QVERIFY(run.waitForLine(MainPageLine));
    run.stop();

    QVERIFY2(run.indexOf(FoundLine) >= 0, qPrintable(run.log()));
    QCOMPARE(contentOf(shortcutPath()), before);
}

// Qt's default message handler writes the console copy of the log in the ANSI
// code page, as Windows consoles expect (and sends the full Unicode text to
// the debug channel). On a Chinese Windows (936) the Chinese text survives;
// where the code page has no Chinese letters they arrive as "?". The bytes
// must be exactly the local encoding, never UTF-8.
void tst_StartupWindows::logUsesTheLocalCodePage()
{
    AssistantRun run;
    QVERIFY(run.waitForLine(MainPageLine));
    run.stop();

    QVERIFY2(run.raw.contains(StartLine.toLocal8Bit()), run.raw.constData());
    QVERIFY2(run.raw.contains(MainPageLine.toLocal8Bit()), run.raw.constData());
    const UINT codePage = GetACP();
    if (codePage != CP_UTF8)
        QVERIFY(!run.raw.contains(StartLine.toUtf8()));
    const bool chineseCodePage = codePage == 936 || codePage == 950 || codePage == 54936;
    if (!chineseCodePage)
        QVERIFY2(run.raw.contains("[DEBUG]????"), run.raw.constData());
    qInfo("ANSI code page %u", codePage);
}

QTEST_MAIN(tst_StartupWindows)
#include "tst_startup_windows.moc"
