#pragma once

#include <atomic>
#include <functional>
#include <thread>

/**
    A test's worker thread (the audio thread of a hosting test) that is told to stop and joined
    whenever its scope ends. A failed ASSERT returns from the test early: a plain std::thread
    still running there would end the whole test program.
*/
class JoinedThread
{
public:
    JoinedThread (std::atomic<bool>& keepRunning, std::function<void()> body)
        : running (keepRunning), thread (std::move (body)) {}

    ~JoinedThread() { stop(); }

    JoinedThread (const JoinedThread&) = delete;
    JoinedThread& operator= (const JoinedThread&) = delete;

    /** Clears the running flag and waits for the thread to end. */
    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

private:
    std::atomic<bool>& running;
    std::thread thread;
};
