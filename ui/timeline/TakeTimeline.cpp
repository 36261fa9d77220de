/*
 * Turns wheel steps and undo keys into changes of the processor's take, and tells the owner
 * through callbacks when an edit is complete. An edit first takes an undo step, then writes the
 * event, and notifyEdited reports it. The wheel keeps its edit open in wheelIndex and wheelChanged
 * until endWheelEdit runs. Hit tests, zoom and the end of a gesture are left to virtual methods of
 * the derived view.
 */
#include "ui/timeline/TakeTimeline.h"
#include "ui/timeline/TimelineGestures.h"
#include "engine/TalvikProcessor.h"
#include "engine/take/LoopFinder.h"

TakeTimeline::TakeTimeline (TalvikProcessor& processorToShow) : processor (processorToShow)
{
    scrollBar.addListener (this);
    undoButton.onClick = [this] { undo(); };
    setWantsKeyboardFocus (true);
}

TakeTimeline::~TakeTimeline()
{
    scrollBar.removeListener (this);
}

// Must run from the derived destructor: once this base is being destroyed, the virtual calls below
// no longer reach the derived view.
void TakeTimeline::endEditingOnClose()
{
    onEdited = nullptr;
    onSelectionChanged = nullptr;
    const bool wheelEdited = wheelIndex >= 0 && wheelChanged;
    // Kept in a statement of its own, so that the gesture is ended even when a wheel edit already
    // settles the test below.
    const bool dragEdited = isGestureUnderWay() && endGesture();
    if (wheelEdited || dragEdited)
        processor.takeEdited();
}

void TakeTimeline::takeUndoStep()
{
    processor.pushUndo();
    undoButton.setEnabled (true);
}

void TakeTimeline::notifyEdited()
{
    showTake();
    if (onEdited)
        onEdited();
}

void TakeTimeline::undo() { stepHistory (false); }
void TakeTimeline::redo() { stepHistory (true); }

void TakeTimeline::stepHistory (bool forward)
{
    // Mid-gesture the drag holds an index into the list an undo would replace.
    if (isGestureUnderWay())
        return;
    endWheelEdit();
    if (forward ? processor.redoEdit() : processor.undoEdit())
        notifyEdited();
}

void TakeTimeline::endWheelEdit()
{
    if (wheelIndex < 0)
        return;
    // Cleared before notifyEdited, so that a callback which comes back here finds no open edit and
    // returns.
    wheelIndex = -1;
    if (wheelChanged)
    {
        wheelChanged = false;
        notifyEdited();
    }
    else
        repaint();
}

void TakeTimeline::startSelection (double t)
{
    selectionAnchor = selectionStart = selectionEnd = t;
    loopBars = 0;
    repaint();
    notifySelectionChanged();
}

void TakeTimeline::extendSelection (double t)
{
    // The anchor stays fixed while t moves: begun at 2.0, a drag back to 1.5 selects 1.5 to 2.0.
    selectionStart = std::min (t, selectionAnchor);
    selectionEnd = std::max (t, selectionAnchor);
    repaint();
    notifySelectionChanged();
}

bool TakeTimeline::selectLoop (const LoopSuggestion& loop, double end)
{
    if (! loop.found)
        return false;

    selectionStart = loop.startSec;
    selectionEnd = std::min (loop.endSec, end);
    loopBars = loop.bars;
    repaint();
    notifySelectionChanged();
    return true;
}

void TakeTimeline::notifySelectionChanged()
{
    if (onSelectionChanged)
        onSelectionChanged();
}

void TakeTimeline::mouseExit (const juce::MouseEvent&)
{
    endWheelEdit();
}

void TakeTimeline::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (timeline::isModifierHeld (e.mods, processor.shortcuts.zoomModifier))
    {
        endWheelEdit();
        zoomAt (e.position.x, timeline::wheelDelta (wheel));
        repaint();
        return;
    }

    // The wheel's steps on one event are one edit, one undo step, until the mouse leaves it.
    const int index = findEventAt (e.position);
    if (index < 0)
    {
        endWheelEdit();
        return;
    }

    if (index != wheelIndex)
    {
        endWheelEdit();
        wheelIndex = index;
    }
    // Only the first wheel step on an event saves the take, so three steps are undone together;
    // onEdited hears of them once, when the edit closes.
    if (! wheelChanged)
    {
        takeUndoStep();
        wheelChanged = true;
    }
    auto& event = processor.takeEvents[(size_t) index];
    event.velocity = timeline::velocityAfterStep (event.velocity, timeline::wheelDirection (wheel));
    showTake();
}

bool TakeTimeline::keyPressed (const juce::KeyPress& key)
{
    return timeline::handleUndoRedoKey (key, processor.shortcuts, [this] { undo(); }, [this] { redo(); });
}

void TakeTimeline::visibilityChanged()
{
    // Hidden mid-gesture (a page switch, a recording): the gesture ends here, as no button-up will come.
    if (! isVisible() && isGestureUnderWay())
        endGesture();
}

void TakeTimeline::scrollBarMoved (juce::ScrollBar*, double newRangeStart)
{
    viewWindow.start = newRangeStart;
    repaint();
}
