#pragma once

#include "ui/timeline/TakeTimeline.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <atomic>
#include <functional>
#include <optional>

class TalvikProcessor;

/** The drum grid's time range and steps, in seconds. */
struct DrumGrid
{
    double rangeStart = 0.0;
    double rangeEnd = 2.0;
    double beatSec = 0.5;
    double barSec = 2.0;
    double stepSec = 0.125;
    double originSec = 0.0;
};

/**
    The beatbox take timeline: one lane per slot under a bar ruler, a step grid of the
    quantize choice (sixteenths when it is off) and the take's hits as squares filled by
    their velocity. A click on an empty cell adds a hit, a drag moves one in time or to
    another lane, a right click deletes it, the wheel sets its velocity; a drag on the ruler
    selects a span. It keeps no copy of the take: it reads and writes the processor's events.
    Message thread only.
*/
class DrumTakeView : public TakeTimeline,
                     public juce::SettableTooltipClient
{
public:
    explicit DrumTakeView (TalvikProcessor& processorToShow);
    ~DrumTakeView() override;

    /** Back to the whole take, no selection, for a take that has just become current. */
    void resetView();

    /** Looks for a repeating pattern and selects it; false when none is found. */
    bool selectSuggestedLoop();

    /** The take has at least one hit. */
    bool hasHits() const;

    /** The window's timer: repaints when a lane's slot name or sound changed since the last
        look (a rename, a sample loaded, a restore); true when it did. */
    bool refreshLaneTexts();

    // Geometry and snapping. Each form without a grid computes it, which walks the take: a
    // paint or a gesture computes it once and hands it on.
    DrumGrid computeGrid() const;
    juce::Rectangle<float> getGridArea() const;
    double timeToX (double t) const;
    double xToTime (double x) const;
    juce::Rectangle<float> getHitBounds (int index) const;
    int findHitAt (juce::Point<float> p) const;
    int getLaneAt (float y) const;
    double snapTime (double seconds, bool free) const;

    /** How many events the grid computations have walked so far, for the cost tests. */
    long long getGridEventVisits() const { return gridEventVisits; }

    bool isGestureUnderWay() const override { return dragIndex >= 0 || selecting; }

    static const std::array<juce::Colour, 6> laneColours;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    int findEventAt (juce::Point<float> p) const override { return findHitAt (p, computeGrid()); }
    void zoomAt (float x, float wheelDelta) override;
    bool endGesture() override;
    void showTake() override;

    bool isHit (int index) const;
    bool isFree (const juce::MouseEvent& e) const;
    /** Hits go only into a beatbox take (or one with nothing in it yet): a melody take with
        hits in it would be neither. */
    bool acceptsHits() const;
    double timeToX (double t, const DrumGrid&) const;
    double xToTime (double x, const DrumGrid&) const;
    juce::Rectangle<float> getHitBounds (int index, const DrumGrid&) const;
    int findHitAt (juce::Point<float> p, const DrumGrid&) const;
    double snapTime (double seconds, bool free, const DrumGrid&) const;
    double rulerTime (double x, const DrumGrid&) const;
    int findHitInCell (int lane, double time, bool free, const DrumGrid&) const;
    float laneHeight() const;

    void finishHitDrag();

    void paintLanes (juce::Graphics&, const juce::Rectangle<float>& grid) const;
    void paintGridLines (juce::Graphics&, const DrumGrid&, const juce::Rectangle<float>& grid) const;
    void paintHits (juce::Graphics&, const DrumGrid&) const;

    int dragIndex = -1;
    double dragTimeOffset = 0.0;
    bool selecting = false;
    bool dragChanged = false;
    bool dragFree = false;   // the hit held was last placed without the grid

    // The grid as it stood when a hit was grabbed: a hit dragged past the last bar would
    // otherwise grow the range under the mouse at every move.
    std::optional<DrumGrid> gestureGrid;
    mutable long long gridEventVisits = 0;

    std::array<std::atomic<float>*, 6> soundValues {};
    std::array<juce::String, 6> laneNamesSeen;
    std::array<int, 6> laneSoundsSeen {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrumTakeView)
};
