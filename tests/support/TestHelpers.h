#pragma once

#include "support/LogCapture.h"

#include <QByteArray>
#include <QColor>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

class QWidget;

namespace TestHelpers {

// A path on the Linux side as the program names it: under Wine it lives on
// drive Z:.
QString programPath(const QString& unixPath);
// The whole file written or read; false or empty when that fails.
bool writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

// What the tests of hostile URLs and markup (tst_requestgate, tst_saferichtext)
// plant and name: a network path \\evil.example\share, which under Wine is a
// folder of the prefix (uncShare(), as the program names it), and a picture of
// Qt's own widgets, always compiled into the program.
constexpr const char* UncHost = "evil.example";
constexpr const char* QtResourcePicture = ":/qt-project.org/styles/commonstyle/images/standardbutton-apply-16.png";
QString uncShare();
// text with {PLANTED} replaced by plantedPath (forward slashes), {ROOT} by the
// "/" a file URL's path needs before a drive letter, and {HOST} by UncHost.
QString expandPlanted(QString text, const QString& plantedPath);

// size bytes of the pattern (i * factor) ^ (i >> shift): no short repeat, so a
// cut, a shifted or a swapped block changes its digest.
QByteArray patternBytes(int size, int factor, int shift);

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
