#pragma once

#include "ui/timeline/TakeTimeline.h"
#include "engine/NoteEvent.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

class TalvikProcessor;

/**
    The melody take timeline: a small piano roll of the current take on its beat grid. Notes
    are moved in time and pitch (time on the quantize grid, pitch in the chosen scale),
    stretched by their last 6 pixels, added by a double click, muted by a right click and
    given their velocity by the wheel; a drag on the background selects a span. Every edit
    goes straight into the processor's take, which the view reads afresh each time it is
    drawn or touched: the drum grid, an undo or another page may have changed it meanwhile.
    Message thread only.
*/
class TakeView : public TakeTimeline
{
public:
    explicit TakeView (TalvikProcessor& processorToShow);
    ~TakeView() override;

    /** Shows the processor's current take from its start, with the whole take visible. */
    void loadTake();

    /** Looks for a repeating phrase and selects it; false when none is found. */
    bool selectSuggestedLoop();

    // Geometry and snapping, in the view's pixels and the take's seconds.
    juce::Rectangle<float> getPlotArea() const;
    double timeToX (double t) const;
    double xToTime (double x) const;
    int yToPitch (float y) const;
    double getStepSeconds() const;
    juce::Rectangle<float> getEventBounds (const NoteEvent& e) const;
    juce::Rectangle<float> getNoteBounds (int index) const;
    int findNoteAt (juce::Point<float> p) const;
    double snapTime (double seconds, bool free) const;
    double snapToBeat (double seconds) const;
    int snapToCurrentScale (int note) const;

    /** The line under the notes: the sung tempo when the take was fitted, then the gesture
        hint or the suggested loop's length. */
    juce::String getFooterText() const;

    double getViewLength() const { return viewLength; }
    int getLowPitch() const { return lowPitch; }
    int getHighPitch() const { return highPitch; }
    bool isGestureUnderWay() const override { return dragMode != 0; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    enum DragMode { none = 0, selecting = 1, moving = 2, resizing = 3 };

    int findEventAt (juce::Point<float> p) const override { return findNoteAt (p); }
    void zoomAt (float x, float wheelDelta) override;
    bool endGesture() override;
    void showTake() override { refreshNotes(); }

    const std::vector<NoteEvent>& notes() const;
    int gridSubdivisions() const;
    int pitchRows() const;
    double beatSeconds() const;
    double barSeconds() const;
    bool isFree (const juce::MouseEvent& e) const;
    bool isValidNote (int index) const;

    /** Follows the take: the range grows to hold its last note plus a bar (never while a
        note is being dragged, or the range would run away under the mouse) and ANNULER
        tells whether there is something to undo. */
    void syncWithTake();
    void refreshNotes();
    void finishDrag();
    void widenPitchRange();

    void paintGrid (juce::Graphics&, juce::Rectangle<float> plot) const;
    void paintNotes (juce::Graphics&) const;
    void paintFooter (juce::Graphics&, juce::Rectangle<float> plot) const;

    double viewLength = 0.0;
    double tempo = 120.0;
    double barOffset = 0.0;
    double sungTempo = 0.0;
    int lowPitch = 48, highPitch = 72;

    int dragMode = none;
    int dragIndex = -1;
    int dragPitchOffset = 0;
    double dragTimeOffset = 0.0;
    double dragLength = 0.0;
    bool dragChanged = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TakeView)
};
