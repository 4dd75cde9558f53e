#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

class ShopDatabase;

// For hands-off demos: pays every order a fixed time after its creation.
class AutoPayer
{
public:
    AutoPayer(ShopDatabase& db, int delaySeconds);
    ~AutoPayer();
    AutoPayer(const AutoPayer&) = delete;
    AutoPayer& operator=(const AutoPayer&) = delete;

    void start();
    void stop();

private:
    void run();

    ShopDatabase& db;
    const int delaySeconds;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
};
