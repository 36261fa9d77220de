/*
 * Works out which part of a time range is shown, and zooms and scrolls it. visibleLength and
 * visibleStart turn the stored pair into a window for the current range, and the other methods
 * start from their results. zoom and follow write the pair; updateScrollBar only reads it.
 */
#include "ui/timeline/ViewWindow.h"

#include <algorithm>

double ViewWindow::visibleLength (double rangeStart, double rangeEnd) const noexcept
{
    const double limit = std::max (rangeEnd - rangeStart, 0.000001);
    return (length > 0.0 && length < limit) ? length : limit;
}

double ViewWindow::visibleStart (double rangeStart, double rangeEnd) const noexcept
{
    const double visible = visibleLength (rangeStart, rangeEnd);
    const double raw = start >= 0.0 ? start : rangeStart;
    if (raw < rangeStart)
        return rangeStart;
    return std::min (rangeEnd - visible, raw);
}

double ViewWindow::zoom (double rangeStart, double rangeEnd, double anchorSec, double anchorFraction,
                         float wheelDelta, double minLength) noexcept
{
    const double span = rangeEnd - rangeStart;
    const double visible = visibleLength (rangeStart, rangeEnd);
    const double wanted = visible * (wheelDelta > 0.0f ? 0.8 : 1.25);
    const double lower = std::min (span, minLength);
    length = lower > wanted ? lower : std::min (span, wanted);
    // Over a range of 0 to 10 s shown whole, zooming in at 4 s (fraction 0.4) gives length 8 and
    // start 0.8, so 4 s stays under the mouse.
    start = anchorSec - length * anchorFraction;
    return length;
}

void ViewWindow::follow (double rangeStart, double rangeEnd, double timeSec) noexcept
{
    const double visible = visibleLength (rangeStart, rangeEnd);
    const double first = visibleStart (rangeStart, rangeEnd);
    // Near the end the stored start may lie too far right: with 4 s visible of 0 to 10, a time of
    // 9 is stored but read back as 6.
    if (timeSec < first || timeSec > first + visible)
        start = timeSec;
}

void ViewWindow::updateScrollBar (juce::ScrollBar& bar, double rangeStart, double rangeEnd) const
{
    const double visible = visibleLength (rangeStart, rangeEnd);
    const double first = visibleStart (rangeStart, rangeEnd);
    bar.setRangeLimits (rangeStart, std::max (rangeEnd, rangeStart), juce::dontSendNotification);
    bar.setCurrentRange (first, visible, juce::dontSendNotification);
}
