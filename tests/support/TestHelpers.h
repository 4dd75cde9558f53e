#pragma once

#include <QByteArray>
#include <QColor>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

class QWidget;

namespace TestHelpers {

// Records every line on Qt's message channels while alive; the lines are also
// passed on to the previous handler so test logs stay readable.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    bool contains(const QString& text) const; // some line contains text
    int count(const QString& text) const;     // lines containing text
    void clear();

private:
    QtMessageHandler previous;
};

// A port on 127.0.0.1 that nothing listens on any more.
int closedPort();

// Waits until a file written now in folder gets a later modification time than
// `file` has, so that a rewrite of `file` from then on would show in its time.
bool waitForFileClockPast(const QString& file, const QString& folder, int timeoutMs = 1000);

// An encoded picture of the given size ("PNG", "JPG", "GIF").
QByteArray pictureBytes(const QSize& size, const char* format = "PNG", const QColor& color = Qt::darkBlue);
QString pngDataUrl(const QSize& size);

// Clicks a button of the next modal dialog as soon as it shows, from the event loop.
// found is set once the dialog was answered.
void answerNextModal(const std::function<void(QWidget* dialog)>& answer, bool* found = nullptr, int timeoutMs = 5000);

} // namespace TestHelpers
