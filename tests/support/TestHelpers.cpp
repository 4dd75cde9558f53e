/*
 * Gives tests file access, predictable bytes and pictures, planted paths, and waits on the event
 * loop or the file system. The functions share no state. answerNextModal() returns at once and
 * must be called before the code that opens the dialog, because a dialog's exec() blocks its
 * caller; waitForFileClockPast() blocks the thread itself.
 */
#include "support/TestHelpers.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace TestHelpers {

QString programPath(const QString& unixPath)
{
#ifdef Q_OS_WIN
    return QStringLiteral("Z:") + unixPath;
#else
    return unixPath;
#endif
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString uncShare()
{
    return programPath(qEnvironmentVariable("WINEPREFIX"))
        + QStringLiteral("/dosdevices/unc/%1/share").arg(QLatin1String(UncHost));
}

QString expandPlanted(QString text, const QString& plantedPath)
{
    QString path = plantedPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
#ifdef Q_OS_WIN
    text.replace(QStringLiteral("{ROOT}"), QStringLiteral("/"));
#else
    text.replace(QStringLiteral("{ROOT}"), QString());
#endif
    text.replace(QStringLiteral("{PLANTED}"), path);
    text.replace(QStringLiteral("{HOST}"), QLatin1String(UncHost));
    return text;
}

QByteArray patternBytes(int size, int factor, int shift)
{
    QByteArray bytes(size, '\0');
    // The cast keeps the low byte: with factor 7 and shift 8, i = 300 gives 2100 ^ 1 = 2101,
    // stored as 53.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * factor) ^ (i >> shift));
    return bytes;
}

QByteArray pictureBytes(const QSize& size, const char* format, const QColor& color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QString pngDataUrl(const QSize& size)
{
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pictureBytes(size).toBase64());
}

void answerNextModal(const std::function<void(QWidget* dialog)>& answer, bool* found, int timeoutMs)
{
    if (found)
        *found = false;
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, answer, found, timeoutMs] {
        QWidget* modal = QApplication::activeModalWidget();
        const bool expired = clock->elapsed() > timeoutMs;
        if (!modal && !expired)
            return;
        // The timer stops before answering, since the answer may run an event loop of its own in
        // which another tick would answer again. After the time-out this only cleans up: answer is
        // not called and found stays false.
        timer->stop();
        timer->deleteLater();
        delete clock;
        if (modal) {
            if (found)
                *found = true;
            answer(modal);
        }
    });
    timer->start();
}

bool waitForFileClockPast(const QString& file, const QString& folder, int timeoutMs)
{
    const QDateTime time = QFileInfo(file).lastModified();
    const QString clock = folder + QStringLiteral("/.clock");
    QElapsedTimer elapsed;
    elapsed.start();
    bool passed = false;
    while (!passed && elapsed.elapsed() < timeoutMs) {
        QFile probe(clock);
        if (probe.open(QIODevice::WriteOnly)) {
            probe.write("tick");
            probe.close();
            // The time must be strictly later: with coarse time stamps, an equal one would hide a
            // rewrite.
            passed = QFileInfo(clock).lastModified() > time;
        }
        if (!passed)
            QThread::msleep(1);
    }
    QFile::remove(clock);
    return passed;
}

int closedPort()
{
    // Port 0 lets the system pick a free port; 1 is the fallback when listening fails.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 1;
    const int port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace TestHelpers
