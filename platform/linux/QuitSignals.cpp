/*
 * Turns a termination signal into a callback run from the framework's event loop. The signal
 * handler may do very little, so it writes one byte to a pipe; the loop watches the read end,
 * empties it and calls deliver. The write end and the saved actions are shared by the whole
 * process, so this works for one instance at a time.
 */
#include "platform/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
    constexpr int watchedSignals[] = { SIGTERM, SIGHUP, SIGINT };
    constexpr int signalCount = (int) (sizeof (watchedSignals) / sizeof (watchedSignals[0]));

    // Read by the handler: a lock-free atomic is safe to read there.
    std::atomic<int> pipeWriteEnd { -1 };
    static_assert (std::atomic<int>::is_always_lock_free);

    struct sigaction previousActions[signalCount];

    extern "C" void onQuitSignal (int)
    {
        // write may change errno, which the interrupted code may be about to read.
        const int savedErrno = errno;
        const int fd = pipeWriteEnd.load();
        if (fd >= 0)
        {
            const char byte = 1;
            [[maybe_unused]] const auto written = ::write (fd, &byte, 1);   // a full pipe already holds a request
        }
        errno = savedErrno;
    }
}

QuitSignals::QuitSignals (std::function<void()> callback) : onQuitRequest (std::move (callback))
{
    int fds[2] = { -1, -1 };
    if (::pipe2 (fds, O_NONBLOCK | O_CLOEXEC) != 0)
        return;

    readEnd = fds[0];
    writeEnd = fds[1];
    pipeWriteEnd.store (writeEnd);

    juce::LinuxEventLoop::registerFdCallback (readEnd, [this] (int fd)
    {
        // Reads until the non-blocking pipe is empty, so signals that arrive close together can
        // end in one call.
        char bytes[64];
        while (::read (fd, bytes, sizeof (bytes)) > 0)
            ;
        deliver();
    });

    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset (&action.sa_mask);
    // SA_RESETHAND restores the default action on delivery, so repeating a signal ends a program
    // that hangs while quitting.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    active = true;
    // sigaction stands before && so that the remaining signals are still installed after one
    // fails.
    for (int i = 0; i < signalCount; ++i)
        active = ::sigaction (watchedSignals[i], &action, &previousActions[i]) == 0 && active;
}

QuitSignals::~QuitSignals()
{
    if (readEnd < 0)
        return;

    // The handlers go before the pipe closes, or a late signal could write to a closed or reused
    // descriptor.
    for (int i = 0; i < signalCount; ++i)
        ::sigaction (watchedSignals[i], &previousActions[i], nullptr);

    pipeWriteEnd.store (-1);
    juce::LinuxEventLoop::unregisterFdCallback (readEnd);
    ::close (readEnd);
    ::close (writeEnd);
}

void QuitSignals::deliver()
{
    if (onQuitRequest != nullptr)
        onQuitRequest();
}
