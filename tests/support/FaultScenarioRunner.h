#pragma once

#include "support/FaultScenario.h"
#include "support/PollTicks.h"
#include "support/WindowDriver.h"
#include "ui/MainWindow.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace TestHelpers {
class LogCapture;
}

// Plays one fault scenario (FaultScenario.h) against a fresh store front: sets
// up a FakeShopServer that plays the shop (one application, two when the
// scenario reorders its versions, one version, the order side's numbers
// "VK-1", "VK-2", ...) and misbehaves at the scenario's endpoint, opens the
// window, runs the buyer's steps and waits for the expected outcome. Fails the
// running test (QVERIFY) with the problems it found.
class FaultScenarioRunner
{
public:
    FaultScenarioRunner() = default;
    ~FaultScenarioRunner();
    FaultScenarioRunner(const FaultScenarioRunner&) = delete;
    FaultScenarioRunner& operator=(const FaultScenarioRunner&) = delete;

    void run(const FaultScenario::Shop& shop, const FaultScenario::Steps& steps, const FaultScenario::Expect& expect);

    // For tests of the window's poll timer itself: a window against shop,
    // whose poll timer was found at its default and now ticks every TickMs.
    void openWindow(FakeShopServer& shop, const QString& beaconUrl, const TestHelpers::LogCapture& log);
    void closeWindow();
    PollTicks& ticks() { return *pollTicks; }
    // Until the poll timer ticked n more times, or stopEarly holds.
    bool waitTicks(int n, const std::function<bool()>& stopEarly = {});

private:
    // Bounds: only what can never come right again once wrong (a count past
    // its maximum, a poll out of step), safe to check at any moment.
    // State: Bounds plus what the window shows and the fixed counts.
    // Full: everything, once the scenario has settled.
    enum class Scope { Bounds, State, Full };

    static void playShop(FakeShopServer& server, const FaultScenario::Shop& plan);
    void runStep(const FaultScenario::Step& step, FakeShopServer& shop, const TestHelpers::LogCapture& log);
    QStringList problems(const FaultScenario::Expect& expect, const FakeShopServer& shop,
                         const TestHelpers::LogCapture& log, Scope scope);
    QStringList pollProblems(const QStringList& lines);
    void settle(const FaultScenario::Expect& expect, const FakeShopServer& shop, const TestHelpers::LogCapture& log);

    std::unique_ptr<MainWindow> window;
    std::unique_ptr<WindowDriver> driver;
    std::unique_ptr<PollTicks> pollTicks;
};
