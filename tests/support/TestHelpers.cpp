#include "support/TestHelpers.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMutex>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace TestHelpers {
namespace {

QMutex captureMutex;
QStringList* capturedLines = nullptr;
QtMessageHandler chainedHandler = nullptr;

void captureHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        QMutexLocker lock(&captureMutex);
        if (capturedLines)
            capturedLines->append(message);
    }
    if (chainedHandler)
        chainedHandler(type, context, message);
}

} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&captureMutex);
    Q_ASSERT(!capturedLines);
    capturedLines = new QStringList;
    previous = qInstallMessageHandler(captureHandler);
    chainedHandler = previous;
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous);
    QMutexLocker lock(&captureMutex);
    delete capturedLines;
    capturedLines = nullptr;
    chainedHandler = nullptr;
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&captureMutex);
    return *capturedLines;
}

bool LogCapture::contains(const QString& text) const
{
    return count(text) > 0;
}

int LogCapture::count(const QString& text) const
{
    int n = 0;
    for (const QString& line : lines())
        n += line.contains(text) ? 1 : 0;
    return n;
}

void LogCapture::clear()
{
    QMutexLocker lock(&captureMutex);
    capturedLines->clear();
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
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 1;
    const int port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace TestHelpers
