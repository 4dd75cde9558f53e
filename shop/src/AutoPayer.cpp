#include "AutoPayer.h"

#include "ShopDatabase.h"

#include <chrono>
#include <cstdio>

AutoPayer::AutoPayer(ShopDatabase &db, int delaySeconds)
    : db_(db)
    , delaySeconds_(delaySeconds)
{
}

AutoPayer::~AutoPayer()
{
    stop();
}

void AutoPayer::start()
{
    if (delaySeconds_ > 0 && !thread_.joinable())
        thread_ = std::thread(&AutoPayer::run, this);
}

void AutoPayer::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void AutoPayer::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        // A fifth of a second is well below the client's two-second poll.
        wake_.wait_for(lock, std::chrono::milliseconds(200));
        if (stopping_)
            break;
        lock.unlock();
        const int paid = db_.payOrdersCreatedBefore(ShopDatabase::nowMillis() - delaySeconds_ * 1000LL);
        if (paid > 0)
            std::printf("auto-pay: %d order(s) marked paid\n", paid);
        std::fflush(stdout);
        lock.lock();
    }
}
