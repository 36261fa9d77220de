#pragma once

/**
    Hands the windows' pending repaints to the system where the framework's own path never does.
    On Windows the framework keeps each repaint area in a list per window and passes it on from a
    thread that waits for the screen's vertical blank; under Wine that wait is a stub that always
    fails, so nothing clicked or hovered ever showed. There, and only there, every open window of
    the program gets its pending areas painted now. On real Windows and on Linux nothing happens:
    the framework's path works. Message thread only.
*/
namespace PendingRepaints
{
    /** Paints what every open window has pending, where the system needs it; called by the editor's timer. */
    void flush();
}
