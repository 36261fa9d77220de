#pragma once

#include <functional>

/**
    Turns the system's requests to end the program into a quit request on the message thread,
    so the standalone program shuts down as its close button does: settings saved, audio device
    closed. On Linux these are the signals SIGTERM (`kill`, a desktop logout), SIGHUP (its
    terminal or session goes away) and SIGINT (Ctrl+C); on Windows the console's Ctrl+C,
    Ctrl+Break, close, logoff and shutdown events (the window's own close is the usual path).

    The signal handler only writes one byte into a pipe, which is async-signal-safe; the
    message loop watches the pipe and calls `onQuitRequest`. Each handler runs once: a second
    request of the same kind ends the program at once, should the orderly shutdown hang. One
    instance at a time, made and destroyed on the message thread.
*/
class QuitSignals
{
public:
    explicit QuitSignals (std::function<void()> onQuitRequest);
    ~QuitSignals();

    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;

    /** False when the handlers could not be set up (the requests then keep their old effect). */
    bool isActive() const noexcept { return active; }

private:
    void deliver();   // on the message thread

    std::function<void()> onQuitRequest;
    int readEnd = -1, writeEnd = -1;   // the wake-up pipe, where the system needs one
    bool active = false;
};
