#pragma once

#include "ui/timeline/ViewWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

class TalvikProcessor;
struct LoopSuggestion;

/**
    The editing flow both take timelines share, so that a fix to it is made once: the undo
    step an edit takes, undo and redo (never mid-gesture), the velocity the wheel turns on an
    event until the mouse leaves it, the wheel's zoom, the scroll bar, the undo and redo keys,
    the span selection and the suggested loop, and a gesture ended as a button-up would when
    the view is hidden or closed. Each view keeps its own hit test, gestures and drawing.
    Message thread only.
*/
class TakeTimeline : public juce::Component,
                     private juce::ScrollBar::Listener
{
public:
    explicit TakeTimeline (TalvikProcessor& processorToShow);
    ~TakeTimeline() override;

    /** Ends an open wheel edit, so that its change reaches the take's file (before the take changes). */
    void commitPendingEdit() { endWheelEdit(); }

    void undo();
    void redo();

    /** A drag or a span selection holds the mouse. */
    virtual bool isGestureUnderWay() const = 0;

    std::function<void()> onEdited, onSelectionChanged;
    double selectionStart = -1.0, selectionEnd = -1.0;
    int getLoopBars() const { return loopBars; }
    const juce::TextButton& getUndoButton() const { return undoButton; }
    ViewWindow viewWindow;

    void mouseExit (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void visibilityChanged() override;

protected:
    /** The index of the event under the point, or -1. */
    virtual int findEventAt (juce::Point<float> p) const = 0;

    /** Zooms by one wheel delta about the time under x. */
    virtual void zoomAt (float x, float wheelDelta) = 0;

    /** Ends the gesture under way as a button-up would; true when it changed the take. */
    virtual bool endGesture() = 0;

    /** Shows the take as it now stands: its range, ANNULER and the drawing. */
    virtual void showTake() = 0;

    void takeUndoStep();
    void notifyEdited();
    void endWheelEdit();

    /** A span selection begun at t: the suggested loop it replaces is forgotten. */
    void startSelection (double t);
    /** The span from where the selection began to t, either way. */
    void extendSelection (double t);
    /** Selects the suggested loop, ending at `end` at the latest; false when none was found. */
    bool selectLoop (const LoopSuggestion& loop, double end);
    void notifySelectionChanged();

    /** For the view's destructor, the window closing mid-gesture: a drag ends as a button-up
        would, and its change, or that of a velocity still being turned, goes into the file
        here, the editor's callbacks being gone by now. */
    void endEditingOnClose();

    TalvikProcessor& processor;
    juce::ScrollBar scrollBar { false };
    juce::TextButton undoButton { "ANNULER" };
    int wheelIndex = -1;
    bool wheelChanged = false;
    double selectionAnchor = -1.0;
    int loopBars = 0;

private:
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;
    void stepHistory (bool forward);

    JUCE_DECLARE_NON_COPYABLE (TakeTimeline)
};
