#include "support/TestHelpers.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QMutex>
#include <QTcpServer>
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
