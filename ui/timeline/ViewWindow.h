#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The visible part of a take timeline: a start and a length in seconds. The stored values
    are never clamped when written; each read clamps them against the time range the owning
    view passes in, so a window stays valid while the take (and with it the range) changes.
    Message thread only.
*/
struct ViewWindow
{
    double start = -1.0;   // negative: from the range start
    double length = 0.0;   // 0 or less, or not less than the range: the whole range

    double visibleLength (double rangeStart, double rangeEnd) const noexcept;
    double visibleStart (double rangeStart, double rangeEnd) const noexcept;

    /** One wheel step about an anchor time that stays at the same fraction of the plot:
        x0.8 for a positive delta (in), x1.25 otherwise (out), never shorter than minLength
        (unless the range is) nor longer than the range. Returns the stored length. */
    double zoom (double rangeStart, double rangeEnd, double anchorSec, double anchorFraction,
                 float wheelDelta, double minLength) noexcept;

    /** Moves the window so that the time becomes its left edge when it is outside. */
    void follow (double rangeStart, double rangeEnd, double timeSec) noexcept;

    /** Mirrors the range and the visible window into the bar without notifying its listeners. */
    void updateScrollBar (juce::ScrollBar& bar, double rangeStart, double rangeEnd) const;

    /** Back to the whole range. */
    void reset() noexcept { start = -1.0; length = 0.0; }
};
