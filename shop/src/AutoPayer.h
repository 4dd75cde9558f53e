#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

class Clock;
class ShopDatabase;

// For hands-off demos: pays every order a fixed time after its creation.
class AutoPayer
{
public:
    AutoPayer(ShopDatabase& db, int delaySeconds, const Clock& clock);
    ~AutoPayer();
    AutoPayer(const AutoPayer&) = delete;
    AutoPayer& operator=(const AutoPayer&) = delete;

    void start();
    void stop();
    // One pass: pays the orders whose delay has run out by the clock, prints
    // how many and returns that number (-1 on a storage error).
    int payDue();

private:
    void run();

    ShopDatabase& db;
    const int delaySeconds;
    const Clock& clock;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
};
