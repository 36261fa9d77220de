// The timeline's visible window: the clamp on reading, zoom about the mouse, following the
// loop playhead and the scroll bar mirror.

#include "ui/timeline/ViewWindow.h"

#include <gtest/gtest.h>

namespace
{
    struct ReadCase { const char* name; double start, length, rangeStart, rangeEnd, visibleStart, visibleLength; };
}

TEST (ViewWindow, IsClampedAgainstItsRangeWhenRead)
{
    const ReadCase cases[] = {
        { "fresh window: whole range",         -1.0, 0.0,  0.0, 10.0, 0.0, 10.0 },
        { "length at the span: whole range",    2.0, 10.0, 0.0, 10.0, 0.0, 10.0 },
        { "start past the end slides back",     9.0, 4.0,  0.0, 10.0, 6.0, 4.0 },
        { "start before the range start",       0.5, 4.0,  2.0, 10.0, 2.0, 4.0 },
        { "negative range start kept",         -1.0, 0.0, -1.5, 6.5, -1.5, 8.0 },
        { "zero-length range: no division",    -1.0, 0.0,  3.0, 3.0, 2.999999, 0.000001 },
    };
    for (const auto& c : cases)
    {
        ViewWindow w { c.start, c.length };
        EXPECT_NEAR (w.visibleLength (c.rangeStart, c.rangeEnd), c.visibleLength, 1e-12) << c.name;
        EXPECT_NEAR (w.visibleStart (c.rangeStart, c.rangeEnd), c.visibleStart, 1e-9) << c.name;
    }
}

TEST (ViewWindow, ZoomKeepsTheTimeUnderTheMouseAndStaysWithinTheRange)
{
    ViewWindow w;
    EXPECT_DOUBLE_EQ (w.zoom (0.0, 10.0, 2.5, 0.25, 1.0f, 2.0), 8.0);
    EXPECT_DOUBLE_EQ (w.start, 0.5);
    EXPECT_DOUBLE_EQ (w.visibleStart (0.0, 10.0), 0.5);
    EXPECT_DOUBLE_EQ (w.visibleStart (0.0, 10.0) + 0.25 * w.visibleLength (0.0, 10.0), 2.5);

    // Zooming in stops at the shortest length; out, at the span. A delta of 0 zooms out.
    for (int i = 0; i < 20; ++i)
        w.zoom (0.0, 10.0, 5.0, 0.5, 1.0f, 2.0);
    EXPECT_DOUBLE_EQ (w.visibleLength (0.0, 10.0), 2.0);
    EXPECT_DOUBLE_EQ (w.zoom (0.0, 10.0, 5.0, 0.5, 0.0f, 2.0), 2.5);
    for (int i = 0; i < 20; ++i)
        w.zoom (0.0, 10.0, 5.0, 0.5, -1.0f, 2.0);
    EXPECT_DOUBLE_EQ (w.length, 10.0);
    EXPECT_DOUBLE_EQ (w.visibleStart (0.0, 10.0), 0.0);

    // A range shorter than the shortest length stays whole.
    ViewWindow small;
    small.zoom (0.0, 1.0, 0.5, 0.5, 1.0f, 2.0);
    EXPECT_DOUBLE_EQ (small.visibleLength (0.0, 1.0), 1.0);
}

TEST (ViewWindow, FollowJumpsOnlyWhenThePlayheadLeavesTheWindow)
{
    ViewWindow w { 0.0, 4.0 };
    w.follow (0.0, 10.0, 3.0);
    EXPECT_DOUBLE_EQ (w.visibleStart (0.0, 10.0), 0.0);
    w.follow (0.0, 10.0, 4.5);
    EXPECT_DOUBLE_EQ (w.visibleStart (0.0, 10.0), 4.5);
    w.follow (0.0, 10.0, 9.0);   // near the end the window stops at the range end
    EXPECT_DOUBLE_EQ (w.visibleStart (0.0, 10.0), 6.0);
    w.follow (0.0, 10.0, 1.5);   // the loop wrapped to the left of the window: it jumps back
    EXPECT_DOUBLE_EQ (w.visibleStart (0.0, 10.0), 1.5);

    ViewWindow whole;
    whole.follow (0.0, 10.0, 7.0);
    EXPECT_DOUBLE_EQ (whole.start, -1.0);
}

TEST (ViewWindow, TheScrollBarMirrorsTheClampedWindowWithoutCallingBack)
{
    struct Listener : juce::ScrollBar::Listener
    {
        void scrollBarMoved (juce::ScrollBar*, double) override { ++calls; }
        int calls = 0;
    } listener;

    juce::ScrollBar bar (false);
    bar.addListener (&listener);
    ViewWindow w { 9.0, 4.0 };
    w.updateScrollBar (bar, 0.0, 10.0);
    EXPECT_DOUBLE_EQ (bar.getMinimumRangeLimit(), 0.0);
    EXPECT_DOUBLE_EQ (bar.getMaximumRangeLimit(), 10.0);
    EXPECT_DOUBLE_EQ (bar.getCurrentRangeStart(), 6.0);
    EXPECT_DOUBLE_EQ (bar.getCurrentRangeSize(), 4.0);
    EXPECT_EQ (listener.calls, 0);
    bar.removeListener (&listener);
}
