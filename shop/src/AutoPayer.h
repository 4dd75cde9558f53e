#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

class ShopDatabase;

// For hands-off demos: pays every order a fixed time after its creation.
class AutoPayer
{
public:
    AutoPayer(ShopDatabase &db, int delaySeconds);
    ~AutoPayer();
    AutoPayer(const AutoPayer &) = delete;
    AutoPayer &operator=(const AutoPayer &) = delete;

    void start();
    void stop();

private:
    void run();

    ShopDatabase &db_;
    const int delaySeconds_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};
