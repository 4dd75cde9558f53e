// The real Windows program on a Chinese Windows, whose ANSI code page is 936
// (GBK): the console copy of its log must read as Chinese there, and a
// program folder and a desktop whose paths hold Chinese characters must work
// for it and for its desktop shortcut.
//
// scripts/windows test-zh runs it under LANG=zh_CN.UTF-8, from which Wine
// takes that code page. The desktop is moved to a Chinese-named folder for the
// test (the user's shell folder in the registry) and put back afterwards.

#include "WineProgramRun.h"
#include "support/AssistantLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <windows.h>

using namespace AssistantLog;

namespace {

const wchar_t ShellFoldersKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const wchar_t DesktopValue[] = L"Desktop";

QTextCodec* gbk()
{
    return QTextCodec::codecForName("GBK");
}

const wchar_t* wide(const QString& text)
{
    return reinterpret_cast<const wchar_t*>(text.utf16());
}

QString builtExecutable()
{
    return QFileInfo(QString::fromUtf8(VESKARO_ASSISTANT_EXE)).absoluteFilePath();
}

// The user's desktop folder as the registry names it (REG_EXPAND_SZ), empty if unset.
QString registeredDesktop()
{
    wchar_t value[MAX_PATH * 2] = {};
    DWORD size = sizeof(value) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, ShellFoldersKey, DesktopValue,
                     RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, value, &size)
        != ERROR_SUCCESS)
        return QString();
    return QString::fromWCharArray(value);
}

bool registerDesktop(const QString& nativePath)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, ShellFoldersKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return false;
    const DWORD bytes = DWORD((nativePath.size() + 1) * sizeof(wchar_t));
    const bool ok =
        RegSetValueExW(key, DesktopValue, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(wide(nativePath)), bytes)
        == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

// A run of a copy of the program; its log is read as GBK.
class ProgramRun : public WineProgramRun
{
public:
    using WineProgramRun::WineProgramRun;

    // Waits for the main page line in GBK: in any other encoding it never comes.
    bool waitForMainPage()
    {
        const QByteArray wanted = gbk()->fromUnicode(MainPageLine);
        return waitUntil([&] { return raw.contains(wanted); });
    }

    QStringList gbkLines() const { return gbk()->toUnicode(raw).remove(QLatin1Char('\r')).split(QLatin1Char('\n')); }

    // The GBK reading for the failure message; the bytes in hex after it.
    QByteArray shown() const { return gbk()->toUnicode(raw).toUtf8() + "\n" + raw.toHex(' '); }
};

} // namespace

class tst_ChineseWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void logLinesArriveInGbk_data();
    void logLinesArriveInGbk();
    void startLineBytesAreGbk();
    void chineseFoldersForProgramAndDesktop();

private:
    QString shortcutPath() const { return desktop + QLatin1Char('/') + ShortcutName; }

    QTemporaryDir scratch;
    QString executable; // the copy in the Chinese-named program folder
    QString desktop;    // the Chinese-named desktop
    QString savedDesktop;
};

void tst_ChineseWindows::initTestCase()
{
    QCOMPARE(GetACP(), UINT(936)); // run under LANG=zh_CN.UTF-8 (scripts/windows test-zh)
    QVERIFY(gbk());
    QVERIFY(scratch.isValid());

    const QString folder = scratch.path() + QStringLiteral("/韦斯卡罗软件/安装助手");
    QVERIFY(QDir().mkpath(folder));
    executable = folder + QStringLiteral("/veskaro-assistant.exe");
    QVERIFY2(QFile::copy(builtExecutable(), executable), qPrintable(executable));

    desktop = scratch.path() + QStringLiteral("/用户/桌面");
    QVERIFY(QDir().mkpath(desktop));
    savedDesktop = registeredDesktop();
    QVERIFY(registerDesktop(QDir::toNativeSeparators(desktop)));
    // The program finds its desktop the same way.
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation), desktop);
}

void tst_ChineseWindows::init()
{
    QFile::remove(shortcutPath());
    QVERIFY(!QFileInfo::exists(shortcutPath()));
}

void tst_ChineseWindows::cleanupTestCase()
{
    if (!savedDesktop.isEmpty())
        registerDesktop(savedDesktop);
}

void tst_ChineseWindows::logLinesArriveInGbk_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("shortcutThere"); // the desktop shortcut exists before the start

    QTest::newRow("start") << StartLine << false;
    QTest::newRow("main page") << MainPageLine << false;
    QTest::newRow("shortcut found") << FoundLine << true;
}

// Each line arrives whole in GBK: read back with a GBK decoder it is the very
// line the program logs, and its UTF-8 form is nowhere in the bytes.
void tst_ChineseWindows::logLinesArriveInGbk()
{
    QFETCH(QString, line);
    QFETCH(bool, shortcutThere);
    if (shortcutThere) {
        QFile other(shortcutPath());
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("not a shortcut");
    }

    ProgramRun run(executable);
    QVERIFY2(run.waitForMainPage(), run.shown().constData());
    run.stop();

    QVERIFY2(run.raw.contains(gbk()->fromUnicode(line)), run.shown().constData());
    QVERIFY2(!run.raw.contains(line.toUtf8()), run.shown().constData());
    QVERIFY2(run.gbkLines().contains(line), run.shown().constData());
}

// The bytes themselves, against the GBK of "程序启动" as glibc's iconv gives it
// (printf 程序启动 | iconv -t GBK): no decoder of ours in between.
void tst_ChineseWindows::startLineBytesAreGbk()
{
    ProgramRun run(executable);
    QVERIFY2(run.waitForMainPage(), run.shown().constData());
    run.stop();

    const QByteArray expected = "[DEBUG]" + QByteArray::fromHex("b3ccd0f2c6f4b6af");
    QVERIFY2(run.raw.contains(expected + "\r\n") || run.raw.contains(expected + "\n"), run.raw.toHex(' ').constData());
}

// Started from a Chinese-named folder with a Chinese-named desktop: the
// program names its own path right, writes the shell link there, the link
// resolves to that path, and the program started from what it resolves to
// finds it on the next start.
void tst_ChineseWindows::chineseFoldersForProgramAndDesktop()
{
    {
        ProgramRun first(executable);
        QVERIFY2(first.waitForMainPage(), first.shown().constData());
        first.stop();
        const QString appPath = AppPathLine + QStringLiteral(" \"") + executable + QLatin1Char('"');
        QVERIFY2(first.gbkLines().contains(appPath), first.shown().constData());
    }

    const QFileInfo link(shortcutPath());
    QVERIFY2(link.exists(), qPrintable(QDir(desktop).entryList().join(QLatin1Char(' '))));
    QVERIFY(link.isShortcut());
    const QString target = QDir::cleanPath(link.symLinkTarget());
    QCOMPARE(target, executable);

    ProgramRun second(target);
    QVERIFY2(second.waitForMainPage(), second.shown().constData());
    second.stop();
    QVERIFY2(second.gbkLines().contains(FoundLine), second.shown().constData());
    QCOMPARE(QDir(desktop).entryList({QStringLiteral("Veskaro*")}, QDir::Files), QStringList{ShortcutName});
}

QTEST_MAIN(tst_ChineseWindows)
#include "tst_chinese_windows.moc"
