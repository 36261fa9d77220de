#include "tests/unit/JoinedThread.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace
{
    std::atomic<bool> workerRunning { false }, workerEnded { false };

    // The shape of a hosting test: an audio thread runs while the test asserts, and the
    // assertion fails before the thread is told to stop.
    void failWhileTheWorkerRuns()
    {
        workerRunning = true;
        JoinedThread worker (workerRunning, []
        {
            while (workerRunning.load())
                std::this_thread::yield();
            workerEnded = true;
        });
        ASSERT_TRUE (false) << "the instrument did not load";
    }
}

TEST (JoinedThread, AFailedAssertionInItsScopeStillStopsAndJoinsIt)
{
    workerEnded = false;
    EXPECT_FATAL_FAILURE (failWhileTheWorkerRuns(), "the instrument did not load");
    EXPECT_TRUE (workerEnded.load());
}
