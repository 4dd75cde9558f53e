/*
 * Starts the real assistant program as a child process and judges it by its stderr lines and by
 * the files it leaves behind. Each run gets a temporary folder as HOME, the offscreen platform and
 * a shop address on a closed local port, so neither the user's desktop nor a server is involved.
 * AssistantRun starts the program in its constructor; a test then waits for a known log line,
 * usually stops the program, and checks the order of the lines and the desktop shortcut. The log
 * texts and the shortcut's name come from AssistantLog.
 */
#include "support/AssistantLog.h"
#include "support/TestHelpers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace AssistantLog;

namespace {

// Upper limit in milliseconds for a line to appear; a run that logs it sooner does not wait this
// long.
constexpr int StartTimeoutMs = 15000;

// The canonical path has no links or ".." left in it, so it can be compared with the logged path
// and the shortcut's target. It is empty if the program does not exist, which initTestCase()
// reports.
QString executable()
{
    return QFileInfo(QStringLiteral(VESKARO_ASSISTANT_EXE)).canonicalFilePath();
}

// What identifies a file itself rather than what it points at.
struct FileIdentity
{
    bool exists = false;
    bool symlink = false;
    quint64 inode = 0;
    qint64 mtimeSec = 0;
    qint64 mtimeNsec = 0;

    bool operator==(const FileIdentity& other) const
    {
        return exists == other.exists && symlink == other.symlink && inode == other.inode && mtimeSec == other.mtimeSec
            && mtimeNsec == other.mtimeNsec;
    }
};

// lstat() does not follow links, so the values describe the shortcut itself and not the program it
// points at. A missing path gives the default identity, and two of those compare equal; callers
// therefore check exists first.
FileIdentity identityOf(const QString& path)
{
    FileIdentity identity;
    struct stat info
    {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return identity;
    identity.exists = true;
    identity.symlink = S_ISLNK(info.st_mode);
    identity.inode = info.st_ino;
    identity.mtimeSec = info.st_mtim.tv_sec;
    identity.mtimeNsec = info.st_mtim.tv_nsec;
    return identity;
}

// Runs the program once with HOME in a scratch folder and the shop unreachable.
class AssistantRun
{
public:
    explicit AssistantRun(const QString& home, const QProcessEnvironment& extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Settings inherited from the developer's session could move the desktop folder, filter
        // out log lines or open a real window, so they are dropped before the run's own values go
        // in.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DESKTOP_DIR", "QT_LOGGING_RULES", "DISPLAY", "WAYLAND_DISPLAY",
                                 "VESKARO_BEACON_URL", "VESKARO_SUPPORT_CHAT_URL"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), home);
        // user-dirs.dirs is looked up in this folder, and some tests write one there to name
        // another desktop.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The log must reach stderr, not a system journal.
        env.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        // Nothing listens on this port, so the first request fails at once and without leaving the
        // machine.
        env.insert(QStringLiteral("VESKARO_API_BASE_URL"),
                   QStringLiteral("http://127.0.0.1:%1/api/soft").arg(TestHelpers::closedPort()));
        // Inserted last, so a test's own variables win over the ones set above.
        env.insert(extra);
        process.setProcessEnvironment(env);
        process.setProgram(executable());
        process.setWorkingDirectory(home);
        // Returns before the program is up. A failed start shows as NotRunning, which ends
        // waitForLine().
        process.start();
    }

    // A failed QVERIFY leaves the test function before stop() is reached, so the program is ended
    // here. The tests declare the temporary folder before the run, so the program is gone by the
    // time the folder is deleted.
    ~AssistantRun()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // Reads stderr until a line containing text appears; false on time-out or exit.
    bool waitForLine(const QString& text, int timeoutMs = StartTimeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        // Lines already read are searched first, so waiting for text that has gone by succeeds at
        // once. Output read in the round in which the program exits is still searched before its
        // state is looked at.
        while (!hasLine(text)) {
            if (clock.elapsed() > timeoutMs || process.state() == QProcess::NotRunning)
                return false;
            // Short waits let the time limit and the program's state be checked about ten times a
            // second even when nothing is printed.
            process.waitForReadyRead(100);
            readLines();
        }
        return true;
    }

    bool hasLine(const QString& text) const { return indexOf(text) >= 0; }

    // Position of the first line containing the text, or -1. Tests compare positions to check the
    // order of events; since -1 is smaller than a real position, presence has to be checked as
    // well.
    int indexOf(const QString& text) const
    {
        for (int i = 0; i < lines.size(); ++i) {
            if (lines.at(i).contains(text))
                return i;
        }
        return -1;
    }

    // kill() ends the program without running its shutdown code. The last read comes after the
    // wait, so lines still in the pipe are included.
    void stop()
    {
        process.kill();
        process.waitForFinished(5000);
        readLines();
    }

    QProcess process;
    QStringList lines;

private:
    void readLines()
    {
        // A chunk may end inside a line or even inside a UTF-8 character, so only finished lines
        // are decoded and the rest waits for the next read: "ab\ncd" adds "ab" and keeps "cd".
        pending += process.readAllStandardError();
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            lines.append(QString::fromUtf8(pending.left(end)));
            pending.remove(0, end + 1);
        }
    }

    QByteArray pending;
};

} // namespace

class tst_Startup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstStartCreatesShortcut();
    void secondStartLeavesShortcutAlone();
    void anyFileOfThatNameCounts();
    void missingDesktopFolderSkipsShortcut_data();
    void missingDesktopFolderSkipsShortcut();
    void desktopFromUserDirs_data();
    void desktopFromUserDirs();
    void keepsRunningAfterFirstRequestFails();
    void pluginsLoadedByTheWindow_data();
    void pluginsLoadedByTheWindow();
};

void tst_Startup::initTestCase()
{
    QVERIFY2(QFileInfo(executable()).isExecutable(), VESKARO_ASSISTANT_EXE);
}

void tst_Startup::firstStartCreatesShortcut()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Desktop")));
    const QString shortcut = home.path() + QStringLiteral("/Desktop/") + ShortcutName;

    AssistantRun run(home.path());
    QVERIFY2(run.waitForLine(MainPageLine), qPrintable(run.lines.join(QLatin1Char('\n'))));
    run.stop();

    const int start = run.indexOf(StartLine);
    // Searches for the entire line, unlike indexOf() of the run: the path must stand alone in
    // quotes after the prefix.
    const int appPath = run.lines.indexOf(AppPathLine + QStringLiteral(" \"") + executable() + QLatin1Char('"'));
    const int mainPage = run.indexOf(MainPageLine);
    QVERIFY2(start >= 0 && appPath >= 0, qPrintable(run.lines.join(QLatin1Char('\n'))));
    QVERIFY(start < appPath);
    QVERIFY(appPath < mainPage);
    // The folder was empty, so there was no shortcut to find on this first start.
    QVERIFY(!run.hasLine(FoundLine));

    const QFileInfo link(shortcut);
    QVERIFY(link.isSymLink());
    QCOMPARE(link.symLinkTarget(), executable());
    // QDir::System also lists broken links, so a stray one next to the shortcut would be noticed.
    QCOMPARE(QDir(home.path() + QStringLiteral("/Desktop"))
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList{ShortcutName});
}

void tst_Startup::secondStartLeavesShortcutAlone()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Desktop")));
    const QString shortcut = home.path() + QStringLiteral("/Desktop/") + ShortcutName;
    {
        // The block ends the first run before the second one starts in the same HOME.
        AssistantRun first(home.path());
        QVERIFY(first.waitForLine(MainPageLine));
        first.stop();
    }
    const FileIdentity before = identityOf(shortcut);
    // Without this check, a shortcut missing both before and after would pass as unchanged.
    QVERIFY(before.exists && before.symlink);
    // A rewrite would now get a later modification time: the file system's
    // clock has moved past the shortcut's.
    QVERIFY(TestHelpers::waitForFileClockPast(shortcut, home.path()));

    AssistantRun second(home.path());
    QVERIFY2(second.waitForLine(MainPageLine), qPrintable(second.lines.join(QLatin1Char('\n'))));
    second.stop();

    // Presence first, as the order check on the next line but one would also hold for a missing
    // line.
    QVERIFY(second.hasLine(FoundLine));
    QVERIFY(second.indexOf(AppPathLine) < second.indexOf(FoundLine));
    QVERIFY(second.indexOf(FoundLine) < second.indexOf(MainPageLine));
    QVERIFY(identityOf(shortcut) == before);
    QCOMPARE(QFileInfo(shortcut).symLinkTarget(), executable());
}

// The name alone decides: an ordinary file called like the shortcut counts as found and must keep
// its identity and content.
void tst_Startup::anyFileOfThatNameCounts()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Desktop")));
    const QString shortcut = home.path() + QStringLiteral("/Desktop/") + ShortcutName;
    {
        // Leaving the block closes the file, so its content is on disk before its identity is
        // taken and the program starts.
        QFile plain(shortcut);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("not a shortcut");
    }
    const FileIdentity before = identityOf(shortcut);
    QVERIFY(before.exists && !before.symlink);

    AssistantRun run(home.path());
    QVERIFY(run.waitForLine(MainPageLine));
    run.stop();

    QVERIFY(run.hasLine(FoundLine));
    QVERIFY(identityOf(shortcut) == before);
    QFile plain(shortcut);
    QVERIFY(plain.open(QIODevice::ReadOnly));
    QCOMPARE(plain.readAll(), QByteArray("not a shortcut"));
}

void tst_Startup::missingDesktopFolderSkipsShortcut_data()
{
    QTest::addColumn<QByteArray>("userDirs"); // content of user-dirs.dirs, none if empty
    QTest::addColumn<QString>("desktop");     // the folder the platform names, relative to HOME

    // Without user-dirs.dirs, Qt falls back to Desktop in HOME, which this test does not create.
    QTest::newRow("no Desktop folder") << QByteArray() << QStringLiteral("Desktop");
    QTest::newRow("user dirs name a missing folder")
        << QByteArray("XDG_DESKTOP_DIR=\"$HOME/Arbeitsfläche\"\n") << QStringLiteral("Arbeitsfläche");
}

void tst_Startup::missingDesktopFolderSkipsShortcut()
{
    QFETCH(QByteArray, userDirs);
    QFETCH(QString, desktop);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    if (!userDirs.isEmpty()) {
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral(".config")));
        QFile file(home.path() + QStringLiteral("/.config/user-dirs.dirs"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(userDirs);
    }

    AssistantRun run(home.path());
    QVERIFY2(run.waitForLine(MainPageLine), qPrintable(run.lines.join(QLatin1Char('\n'))));
    // The platform still names a desktop, so the path is logged; the link cannot be made there.
    QVERIFY(run.hasLine(AppPathLine));
    QVERIFY(!run.hasLine(FoundLine));
    // The missing folder must not end the program, so its state is read before stop().
    QCOMPARE(run.process.state(), QProcess::Running);
    run.stop();

    // The program must not create the missing folder, nor put the shortcut straight into HOME
    // instead.
    QVERIFY(!QFileInfo::exists(home.path() + QLatin1Char('/') + desktop));
    // exists() follows links and is false for a broken one, so links are tested separately.
    QVERIFY(!QFileInfo(home.path() + QLatin1Char('/') + ShortcutName).isSymLink());
    QVERIFY(!QFileInfo::exists(home.path() + QLatin1Char('/') + ShortcutName));
}

void tst_Startup::desktopFromUserDirs_data()
{
    QTest::addColumn<QByteArray>("userDirs");
    QTest::addColumn<QString>("desktop");

    QTest::newRow("own desktop folder") << QByteArray("XDG_DESKTOP_DIR=\"$HOME/桌面\"\n") << QStringLiteral("桌面");
    // An empty name stands for HOME; the shortcut then belongs directly in it.
    QTest::newRow("home itself") << QByteArray("XDG_DESKTOP_DIR=\"$HOME/\"\n") << QString();
}

void tst_Startup::desktopFromUserDirs()
{
    QFETCH(QByteArray, userDirs);
    QFETCH(QString, desktop);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral(".config")));
    if (!desktop.isEmpty())
        QVERIFY(QDir(home.path()).mkdir(desktop));
    QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Desktop"))); // present, but not the named one
    {
        QFile file(home.path() + QStringLiteral("/.config/user-dirs.dirs"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(userDirs);
    }
    const QString folder = desktop.isEmpty() ? home.path() : home.path() + QLatin1Char('/') + desktop;

    AssistantRun run(home.path());
    QVERIFY(run.waitForLine(MainPageLine));
    run.stop();

    // symLinkTarget() is empty if there is no link, so this covers both the link's presence and
    // its target.
    QCOMPARE(QFileInfo(folder + QLatin1Char('/') + ShortcutName).symLinkTarget(), executable());
    QVERIFY(!QFileInfo::exists(home.path() + QStringLiteral("/Desktop/") + ShortcutName));
}

void tst_Startup::keepsRunningAfterFirstRequestFails()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Desktop")));

    AssistantRun run(home.path());
    // This line comes after the main page line, so waiting for it also covers the window's
    // creation.
    QVERIFY2(run.waitForLine(UrlErrorLine), qPrintable(run.lines.join(QLatin1Char('\n'))));
    QVERIFY(run.indexOf(UrlErrorLine) > run.indexOf(MainPageLine));
    // Shows that the configured base address and the app info path were joined with a single
    // slash.
    QVERIFY(run.lines.at(run.indexOf(UrlErrorLine)).contains(QStringLiteral("/api/soft/app/info/")));
    // Give a crash or an early exit the chance to happen.
    QVERIFY(!run.process.waitForFinished(1000));
    QCOMPARE(run.process.state(), QProcess::Running);
    run.stop();
}

void tst_Startup::pluginsLoadedByTheWindow_data()
{
    QTest::addColumn<QString>("plugin"); // part of the path Qt reports when it loads a plug-in
    QTest::addColumn<bool>("loaded");

    // Start-up keeps the bearer plug-ins away from the network access manager
    // and must leave every other kind of plug-in where Qt finds it.
    QTest::newRow("JPEG reader of the selling-point icons") << QStringLiteral("/imageformats/libqjpeg") << true;
    QTest::newRow("platform plug-in") << QStringLiteral("/platforms/libqoffscreen") << true;
    QTest::newRow("no bearer plug-in") << QStringLiteral("/bearer/") << false;
}

void tst_Startup::pluginsLoadedByTheWindow()
{
    QFETCH(QString, plugin);
    QFETCH(bool, loaded);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Desktop")));
    QProcessEnvironment debugPlugins;
    // Makes Qt report its plug-in search and loading on stderr, where the run collects it.
    debugPlugins.insert(QStringLiteral("QT_DEBUG_PLUGINS"), QStringLiteral("1"));

    AssistantRun run(home.path(), debugPlugins);
    // The failed first request is reported from the event loop: the window is built by then.
    QVERIFY2(run.waitForLine(UrlErrorLine), qPrintable(run.lines.join(QLatin1Char('\n'))));
    run.stop();

    bool found = false;
    for (const QString& line : qAsConst(run.lines))
        found = found || (line.startsWith(QStringLiteral("loaded library")) && line.contains(plugin));
    // Comparing with the column lets one loop serve both kinds of row: plug-ins that must be
    // loaded and the one that must not.
    QCOMPARE(found, loaded);
}

QTEST_MAIN(tst_Startup)
#include "tst_startup.moc"
