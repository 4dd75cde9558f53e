#pragma once

#include <QString>

#include <functional>

class HttpClient;
class MainWindow;
class QWidget;

// Drives a MainWindow from outside, the way a buyer would: waits for the
// catalogue, types a number and presses the buy button. Reads the window only
// through its widget tree (object names) and the log lines.
class ClientDriver
{
public:
    explicit ClientDriver(MainWindow* window);

    // Runs the event loop (sleeping, not spinning) until the condition holds,
    // checking every stepMs; false when timeoutMs passed first.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs, int stepMs = 5);
    // Runs the event loop for ms milliseconds.
    static void idle(int ms);

    // Versions in the choice, logo, small picture and background all in place.
    bool catalogueLoaded() const;
    // Bytes of the decoded pictures on screen: width x height x 4 of every
    // label picture and of the background texture.
    qint64 shownPictureBytes() const;

    // Buy click with a valid number; true once the payment page shows the new
    // order (its number is then in orderNo()).
    bool buy(int timeoutMs);
    QString orderNo() const { return currentOrder; }
    bool paymentPageShown() const;

    HttpClient* httpClient() const;
    // The order lookup window, once the client has created it.
    static QWidget* orderWindow();
    // Whether the order window is visible with exactly this order as its only row.
    static bool orderWindowShows(const QString& orderNo);

private:
    MainWindow* window;
    QString currentOrder;
};
