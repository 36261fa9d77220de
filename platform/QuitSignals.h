#pragma once

#include <functional>

/**
    Turns the signals that ask a program to end (SIGTERM from `kill` or a desktop logout, SIGHUP
    when its terminal or session goes away, SIGINT from Ctrl+C) into a quit request on the
    message thread, so the standalone program shuts down as its close button does: settings
    saved, audio device and JACK client closed.

    The signal handler only writes one byte into a pipe, which is async-signal-safe; the
    message loop watches the pipe and calls `onQuitRequest`. Each handler is installed to run
    once: a second signal of the same kind ends the program at once, should the orderly
    shutdown hang. One instance at a time, made and destroyed on the message thread.
*/
class QuitSignals
{
public:
    explicit QuitSignals (std::function<void()> onQuitRequest);
    ~QuitSignals();

    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;

    /** False when the pipe or the handlers could not be set up (the signals then keep their old effect). */
    bool isActive() const noexcept { return active; }

private:
    void handleReadable (int fd);

    std::function<void()> onQuitRequest;
    int readEnd = -1, writeEnd = -1;
    bool active = false;
};
