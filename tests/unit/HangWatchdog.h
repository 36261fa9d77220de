#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

/** Ends the test program with a failure when its scope is not left within `limit`: a test of
    something that used to hang or deadlock fails instead of blocking the run. The program
    cannot go on, since the hung thread holds what it holds. */
class HangWatchdog
{
public:
    HangWatchdog (const char* whatIn, std::chrono::seconds limit) : what (whatIn)
    {
        watcher = std::thread ([this, limit]
        {
            std::unique_lock<std::mutex> lock (mutex);
            if (! finishedCondition.wait_for (lock, limit, [this] { return finished; }))
            {
                std::fprintf (stderr, "HANG: %s did not finish within %d s\n", what, (int) limit.count());
                std::fflush (stdout);
                std::fflush (stderr);
                std::_Exit (1);
            }
        });
    }

    ~HangWatchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            finished = true;
        }
        finishedCondition.notify_all();
        watcher.join();
    }

private:
    const char* what;
    std::mutex mutex;
    std::condition_variable finishedCondition;
    bool finished = false;
    std::thread watcher;
};
