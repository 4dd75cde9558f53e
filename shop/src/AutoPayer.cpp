/*
 * Pays due orders from a background thread that wakes about every 200 milliseconds. stop() sets
 * the flag under the mutex, wakes the thread and joins it, so the thread no longer uses the
 * database or the clock once stop() has returned.
 */
#include "AutoPayer.h"

#include "Clock.h"
#include "ShopDatabase.h"

#include <chrono>
#include <cstdio>

AutoPayer::AutoPayer(ShopDatabase& db, int delaySeconds, const Clock& clock)
    : db(db)
    , delaySeconds(delaySeconds)
    , clock(clock)
{
}

AutoPayer::~AutoPayer()
{
    stop();
}

void AutoPayer::start()
{
    // A delay of zero or less turns auto-pay off. Assigning over a running thread would terminate
    // the program, hence the joinable() test.
    if (delaySeconds > 0 && !thread.joinable())
        thread = std::thread(&AutoPayer::run, this);
}

void AutoPayer::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

void AutoPayer::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        // A fifth of a second is well below the client's two-second poll.
        wake.wait_for(lock, std::chrono::milliseconds(200));
        if (stopping)
            break;
        // Released during the database pass so that stop() can set its flag meanwhile; the join
        // still waits for the pass to end.
        lock.unlock();
        payDue();
        lock.lock();
    }
}

int AutoPayer::payDue()
{
    // With a delay of 5 seconds the cutoff is now minus 5000 milliseconds.
    const int paid = db.payOrdersCreatedBefore(clock.nowMillis() - delaySeconds * 1000LL);
    if (paid > 0)
        std::printf("auto-pay: %d order(s) marked paid\n", paid);
    std::fflush(stdout);
    return paid;
}
