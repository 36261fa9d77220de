/*
 * Draws the take as notes on pitch rows over time and turns mouse gestures into edits of the
 * processor's event list, which it reads directly. loadTake sets the visible range and clears any
 * gesture, and must run when another take becomes current. The conversions between pixels, seconds
 * and pitches rest on viewLength, viewWindow and the pitch range, and both drawing and hit tests
 * go through them. A press chooses dragMode, the drag writes through the processor at each move,
 * and finishDrag normalises the take and reports the edit. syncWithTake runs at the start of most
 * handlers and of paint, to catch up with a changed list.
 */
#include "ui/timeline/TakeView.h"
#include "ui/look/Palette.h"
#include "ui/timeline/TimelineGestures.h"
#include "engine/ParameterLayout.h"
#include "engine/TalvikProcessor.h"
#include "engine/melody/Scales.h"
#include "engine/take/LoopFinder.h"
#include "engine/take/Quantize.h"

#include <cmath>

namespace
{
    constexpr float plotX = 6.0f, plotY = 6.0f;
    constexpr float resizeHandle = 6.0f;

    // The velocity as an alpha: from 0.35 for the softest to opaque for the loudest.
    juce::uint8 velocityAlpha (int velocity)
    {
        const double v = juce::jlimit (1, 127, velocity);
        // A velocity of 64 gives an alpha of about 0.68, or 173 out of 255.
        const double alpha = 0.35 + 0.65 * v / 127.0;
        return alpha <= 0.0 ? (juce::uint8) 0 : alpha >= 1.0 ? (juce::uint8) 255 : (juce::uint8) roundHalfAway (alpha * 255.0);
    }
}

TakeView::TakeView (TalvikProcessor& processorToShow) : TakeTimeline (processorToShow)
{
    addAndMakeVisible (scrollBar);

    undoButton.setTooltip ("Annuler la derniere retouche de la melodie (Ctrl+Z)");
    undoButton.setEnabled (false);
    addAndMakeVisible (undoButton);
}

TakeView::~TakeView()
{
    endEditingOnClose();
}

//==============================================================================
const std::vector<NoteEvent>& TakeView::notes() const { return processor.takeEvents; }

bool TakeView::isValidNote (int index) const { return index >= 0 && index < (int) notes().size(); }

int TakeView::gridSubdivisions() const
{
    // The clamp keeps the table index within 0 to 3 whatever the parameter holds.
    return gridSubdivisionTable[(size_t) juce::jlimit (0, 3, (int) plainParameterValue (processor.parameters, "quantizeGrid"))];
}

// The floor of 20 BPM avoids a division by zero when no tempo is set. A bar is four beats: at 120
// BPM a beat lasts 0.5 s and a bar 2 s.
double TakeView::beatSeconds() const { return 60.0 / std::max (tempo, 20.0); }
double TakeView::barSeconds() const { return 240.0 / std::max (tempo, 20.0); }

double TakeView::getStepSeconds() const
{
    const int s = gridSubdivisions();
    // With the grid off (0 subdivisions) editing still needs a step, so a quarter of a beat is
    // used: 0.125 s at 120 BPM.
    return beatSeconds() / (s > 0 ? s : 4);
}

bool TakeView::isFree (const juce::MouseEvent& e) const
{
    return timeline::isModifierHeld (e.mods, processor.shortcuts.freePlacementModifier);
}

juce::Rectangle<float> TakeView::getPlotArea() const
{
    const float w = (float) std::max (getWidth() - 12, 0);
    // The 14 pixels taken off the bottom hold the scroll bar, 12 pixels high, and a gap of 2. Both
    // sizes stop at 0 for a tiny window.
    const float h = (float) std::max (std::max (getHeight() - 12, 0) - 14, 0);
    return { plotX, plotY, w, h };
}

double TakeView::timeToX (double t) const
{
    if (viewLength <= 0.0)
        return plotX;
    const double s = viewWindow.visibleStart (0.0, viewLength);
    const double l = viewWindow.visibleLength (0.0, viewLength);
    return plotX + (t - s) / l * getPlotArea().getWidth();
}

double TakeView::xToTime (double x) const
{
    const double w = getPlotArea().getWidth();
    if (viewLength <= 0.0 || w <= 0.0)
        return 0.0;
    const double s = viewWindow.visibleStart (0.0, viewLength);
    const double l = viewWindow.visibleLength (0.0, viewLength);
    // A mouse dragged outside the plot can give a time off the visible part, but not before 0 or
    // past the take's shown length.
    return juce::jlimit (0.0, viewLength, s + (x - plotX) / w * l);
}

int TakeView::pitchRows() const
{
    // lowPitch to highPitch inclusive: the top pitch has a row of its own (note 127 too).
    return std::max (highPitch - lowPitch + 1, 1);
}

int TakeView::yToPitch (float y) const
{
    const auto plot = getPlotArea();
    const float rowHeight = plot.getHeight() / (float) pitchRows();
    if (rowHeight <= 0.0f)
        return juce::jlimit (0, 127, lowPitch);
    // Counts rows up from the bottom edge: with rows 10 pixels high and lowPitch 46, a point 25
    // pixels up gives ceil (2.5) - 1 = 2, so pitch 48. Points above or below the plot give pitches
    // outside the drawn rows, limited only to 0 to 127, so a drag can leave the shown range.
    return juce::jlimit (0, 127, lowPitch + (int) std::ceil ((plotY + plot.getHeight() - y) / rowHeight) - 1);
}

juce::Rectangle<float> TakeView::getEventBounds (const NoteEvent& e) const
{
    const auto plot = getPlotArea();
    const float rowHeight = plot.getHeight() / (float) pitchRows();
    const float x1 = (float) timeToX (e.startSec), x2 = (float) timeToX (e.endSec);
    const float y = plotY + plot.getHeight() - (float) (e.note - lowPitch + 1) * rowHeight + 1.0f;
    // Each note keeps a pixel free above and below in its row, and is at least 4 pixels wide so
    // that a very short one can still be seen and grabbed.
    return { x1, y, std::max (x2 - x1, 4.0f), rowHeight - 2.0f };
}

juce::Rectangle<float> TakeView::getNoteBounds (int index) const
{
    if (! isValidNote (index))
        return {};

    auto e = notes()[(size_t) index];
    const int s = gridSubdivisions();
    if (s > 0 && e.slot < 0)
    {
        // Drawn where the export puts its start, with its length unchanged.
        const double g = beatSeconds() / s;
        // With a 0.125 s grid and no bar offset, a start of 1.05 s is 8.4 steps, rounds to 8 and
        // is drawn at 1.0 s. The same shift of -0.05 s goes to the end. Only the local copy
        // changes, not the take.
        const double shift = roundHalfAway ((e.startSec - barOffset) / g) * g + barOffset - e.startSec;
        e.startSec += shift;
        e.endSec += shift;
    }
    return getEventBounds (e);
}

int TakeView::findNoteAt (juce::Point<float> p) const
{
    // Searched from the last note to the first, because later notes are painted over earlier ones
    // and the one on top should be hit.
    for (int i = (int) notes().size() - 1; i >= 0; --i)
        if (getNoteBounds (i).expanded (1.0f, 2.0f).contains (p))
            return i;
    return -1;
}

double TakeView::snapTime (double seconds, bool free) const
{
    if (free)
        return std::max (seconds, 0.0);
    const double step = getStepSeconds();
    // Grid lines are counted from barOffset, not from 0: with a step of 0.125 and an offset of
    // 0.05, a time of 0.33 lands on 0.30. A line before the take's start is brought to 0.
    return std::max (roundHalfAway ((seconds - barOffset) / step) * step + barOffset, 0.0);
}

double TakeView::snapToBeat (double seconds) const
{
    const double beat = beatSeconds();
    // The part of barOffset left after whole beats is where the first beat line falls, so spans
    // begin and end on the beat lines that paintGrid draws.
    const double phase = std::fmod (barOffset, beat);
    const double v = roundHalfAway ((seconds - phase) / beat) * beat + phase;
    return v < 0.0 ? 0.0 : std::min (v, viewLength);
}

int TakeView::snapToCurrentScale (int note) const
{
    return juce::jlimit (0, 127, snapToScale ((float) note, (int) plainParameterValue (processor.parameters, "root"), (int) plainParameterValue (processor.parameters, "mode")));
}

//==============================================================================
void TakeView::loadTake()
{
    // The beat, snapping and grid methods read these copies, so a change of tempo in the processor
    // does not show until they are refreshed.
    tempo = processor.takeBpm;
    barOffset = processor.barOffset;
    sungTempo = processor.sungTempo;

    const auto& events = notes();
    viewLength = 0.0;
    int lowest = 127, highest = 0;
    for (const auto& e : events)
    {
        viewLength = std::max (viewLength, e.endSec);
        lowest = std::min (lowest, e.note);
        highest = std::max (highest, e.note);
    }
    if (! events.empty())
        viewLength += barSeconds();

    viewWindow.reset();

    if (events.empty())
    {
        lowPitch = 46;
        highPitch = 74;
    }
    else
    {
        // Two semitones of margin on each side: notes from 60 to 67 show rows 58 to 69.
        lowPitch = std::max (lowest - 2, 0);
        highPitch = std::min (highest + 2, 127);
        if (lowPitch >= highPitch)
            highPitch = lowPitch + 12;
    }

    selectionAnchor = selectionStart = selectionEnd = -1.0;
    loopBars = 0;

    // No gesture or wheel edit carries over to another take: their indexes meant the old one.
    dragMode = none;
    dragIndex = -1;
    dragChanged = false;
    wheelIndex = -1;
    wheelChanged = false;

    syncWithTake();
    repaint();
}

bool TakeView::selectSuggestedLoop()
{
    // Brings viewLength up to date first, as it bounds both the search and the end of the
    // selection.
    syncWithTake();
    return selectLoop (suggestLoop (notes(), tempo, barOffset, viewLength), viewLength);
}

void TakeView::syncWithTake()
{
    const auto& events = notes();
    // The length is frozen while a note is moved or resized; otherwise a note dragged past the end
    // would stretch the time scale under the mouse. Outside a drag it only grows here, so removing
    // the last note does not rescale the view.
    if (! events.empty() && dragMode != moving && dragMode != resizing)
    {
        double lastEnd = 0.0;
        for (const auto& e : events)
            lastEnd = std::max (lastEnd, e.endSec);
        viewLength = std::max (viewLength, lastEnd + barSeconds());
    }
    undoButton.setEnabled (! processor.undoStack.empty());
}

void TakeView::refreshNotes()
{
    syncWithTake();
    repaint();
}

// Only ever widens the range, so rows do not shrink after an edit. It runs when a drag has ended,
// not during it, because a new range would change which pitch lies under the mouse.
void TakeView::widenPitchRange()
{
    for (const auto& e : notes())
    {
        lowPitch = std::min (lowPitch, std::max (e.note - 2, 0));
        highPitch = std::max (highPitch, std::min (e.note + 2, 127));
    }
}

void TakeView::finishDrag()
{
    const bool changed = (dragMode == moving || dragMode == resizing) && dragChanged;
    const bool wasNoteDrag = dragMode == moving || dragMode == resizing;
    // The two results above are read before this state is cleared, and it is cleared before the
    // notification, since syncWithTake leaves viewLength alone while dragMode still says moving or
    // resizing.
    dragMode = none;
    dragIndex = -1;   // no highlight stays behind on a note the drag has left
    dragChanged = false;

    if (changed)
    {
        processor.normalise();
        widenPitchRange();
        notifyEdited();
    }
    else if (wasNoteDrag)
        repaint();
}

bool TakeView::endGesture()
{
    // A span selection leaves the take untouched, so it returns false; the span chosen so far
    // stays selected.
    if (dragMode == selecting)
    {
        dragMode = none;
        selectionAnchor = -1.0;
        return false;
    }
    // Read before finishDrag, which resets both fields.
    const bool changed = (dragMode == moving || dragMode == resizing) && dragChanged;
    finishDrag();
    return changed;
}

//==============================================================================
void TakeView::mouseMove (const juce::MouseEvent& e)
{
    syncWithTake();
    const int index = findNoteAt (e.position);
    // Moving to another note or to empty space closes the velocity edit; mouseExit does so when
    // the pointer leaves the view.
    if (wheelIndex >= 0 && index != wheelIndex)
        endWheelEdit();

    // The last 6 pixels of a note change its length. A note drawn at the minimum width of 4 is all
    // handle.
    const bool onHandle = index >= 0 && e.position.x > getNoteBounds (index).getRight() - resizeHandle;
    setMouseCursor (onHandle ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
}

void TakeView::mouseDown (const juce::MouseEvent& e)
{
    syncWithTake();
    if (viewLength <= 0.0)
        return;

    grabKeyboardFocus();
    // Closed before the hit test, so that whatever its notification does is over before an index
    // is looked up and kept.
    endWheelEdit();
    dragMode = none;

    const int index = findNoteAt (e.position);
    if (e.mods.isRightButtonDown())
    {
        if (index >= 0)
        {
            processor.toggleMute (index);
            notifyEdited();
        }
        return;
    }

    if (index < 0)
    {
        dragMode = selecting;
        // The span starts with no length, so a plain click on empty space clears the visible
        // selection.
        startSelection (snapToBeat (xToTime (e.position.x)));
        return;
    }

    const auto& note = notes()[(size_t) index];
    dragMode = e.position.x > getNoteBounds (index).getRight() - resizeHandle ? resizing : moving;
    dragIndex = index;
    // Keeps the grabbed point under the mouse instead of making the note's start jump to it. It is
    // measured from the stored start, even when the grid draws the note elsewhere.
    dragTimeOffset = xToTime (e.position.x) - note.startSec;
    dragLength = note.endSec - note.startSec;
    // Usually 0, but the hit area reaches a little past the row, so a grab near its edge can read
    // as the neighbouring pitch; the offset stops the note from jumping there.
    dragPitchOffset = note.note - yToPitch (e.position.y);
    dragChanged = false;
    repaint();
}

void TakeView::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    if (dragMode == selecting)
    {
        extendSelection (snapToBeat (xToTime (e.position.x)));
        return;
    }

    if ((dragMode != moving && dragMode != resizing) || ! isValidNote (dragIndex))
        return;

    // The undo step waits for the first movement, so a click without a drag leaves none, and a
    // whole drag takes just one.
    if (! dragChanged)
    {
        takeUndoStep();
        dragChanged = true;
    }

    const bool free = isFree (e);
    const auto note = notes()[(size_t) dragIndex];
    if (dragMode == moving)
    {
        const double start = snapTime (xToTime (e.position.x) - dragTimeOffset, free);
        const int pitch = snapToCurrentScale (yToPitch (e.position.y) + dragPitchOffset);
        // The end is derived from the length saved at the press, so snapping the start at every
        // move cannot alter the duration.
        processor.editNote (dragIndex, start, start + dragLength, pitch);
    }
    else
    {
        const double end = snapTime (xToTime (e.position.x), free);
        const double shortest = free ? 0.03 : getStepSeconds();
        // Dragging the end back past the start leaves one step: with a start of 1.0 s and a step
        // of 0.125 s, the end stops at 1.125 s. Placed freely, the shortest note is 0.03 s.
        processor.editNote (dragIndex, note.startSec, std::max (end, note.startSec + shortest), note.note);
    }
    // Redraws only; onEdited is called once, by finishDrag.
    refreshNotes();
}

void TakeView::mouseUp (const juce::MouseEvent&)
{
    if (dragMode == moving || dragMode == resizing)
    {
        finishDrag();
        return;
    }

    dragMode = none;
    selectionAnchor = -1.0;
    notifySelectionChanged();
}

void TakeView::mouseDoubleClick (const juce::MouseEvent& e)
{
    syncWithTake();
    // The framework ends each further press of a triple click with another double click: its
    // note was added by the second.
    if (viewLength <= 0.0 || e.mods.isRightButtonDown() || dragMode != none || e.getNumberOfClicks() > 2)
        return;
    if (! getPlotArea().contains (e.position) || findNoteAt (e.position) >= 0)
        return;

    // The presses of the double click each began a span of no length at this spot, which is
    // dropped here.
    selectionStart = selectionEnd = -1.0;
    notifySelectionChanged();

    takeUndoStep();
    const double start = snapTime (xToTime (e.position.x), isFree (e));
    const int pitch = snapToCurrentScale (yToPitch (e.position.y));
    // A new note is two steps long: 0.25 s at 120 BPM with the grid off.
    processor.addNote (start, start + 2.0 * getStepSeconds(), pitch);
    processor.normalise();
    notifyEdited();
}

void TakeView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    syncWithTake();
    // With no length there is no time scale to zoom and no note to turn, so the wheel does
    // nothing.
    if (viewLength > 0.0)
        TakeTimeline::mouseWheelMove (e, wheel);
}

void TakeView::zoomAt (float x, float wheelDelta)
{
    // How far across the plot the pointer is, from 0 to 1, passed with the time under it so that
    // the zoom can hold that time in place. The minimum of 1 avoids dividing by a zero width.
    const double fraction = (x - plotX) / std::max ((double) getPlotArea().getWidth(), 1.0);
    viewWindow.zoom (0.0, viewLength, xToTime (x), fraction, wheelDelta, barSeconds());
}

void TakeView::resized()
{
    const int inner = std::max (getHeight() - 12, 0);
    const int barHeight = std::min (inner, 12);
    scrollBar.setBounds (6, 6 + inner - barHeight, std::max (getWidth() - 12, 0), barHeight);
    undoButton.setBounds (getWidth() - 80, 8, 70, 18);
}

//==============================================================================
void TakeView::paint (juce::Graphics& g)
{
    syncWithTake();
    drawPanel (g, getLocalBounds().toFloat());

    const bool hasNotes = ! notes().empty();
    scrollBar.setVisible (viewLength > 0.0 && hasNotes);

    const bool playing = processor.loopPlaying.load();
    // The window follows the playhead before anything is drawn, so that the scroll bar, grid,
    // notes and playhead share one position.
    if (playing)
        viewWindow.follow (0.0, viewLength, processor.loopPosition.load());
    viewWindow.updateScrollBar (scrollBar, 0.0, viewLength);

    const auto plot = getPlotArea();
    if (viewLength <= 0.0 || ! hasNotes)
    {
        g.setColour (Palette::muted);
        g.setFont (makeFont (13.0f, false));
        g.drawText ("Aucune prise enregistree (REC .mid puis STOP)", plot, juce::Justification::centred, true);
        return;
    }

    juce::Graphics::ScopedSaveState saved (g);
    // When zoomed in, notes and lines reach past the plot; the clip keeps them off the panel's
    // border and the scroll bar.
    g.reduceClipRegion (juce::Rectangle<int> ((int) plotX, (int) plotY, (int) roundHalfAway (plot.getWidth()), (int) roundHalfAway (plot.getHeight())));

    paintGrid (g, plot);

    // A span without length, as a click leaves, or the -1 of no selection draws nothing.
    if (selectionStart >= 0.0 && selectionEnd > selectionStart)
    {
        const float x1 = (float) timeToX (selectionStart), x2 = (float) timeToX (selectionEnd);
        g.setColour (Palette::accent.withAlpha (0.18f));
        g.fillRect (x1, plotY, std::max (x2 - x1, 1.0f), plot.getHeight());
        g.setColour (Palette::accent);
        // The casts drop the fraction, so that each edge is a sharp line one pixel wide.
        g.fillRect ((float) (int) x1, plotY, 1.0f, plot.getHeight());
        g.fillRect ((float) (int) x2, plotY, 1.0f, plot.getHeight());
    }

    paintNotes (g);

    if (isValidNote (wheelIndex))
    {
        const auto r = getNoteBounds (wheelIndex);
        timeline::drawVelocityBadge (g, { r.getX(), r.getY() - 20.0f, 52.0f, 17.0f }, notes()[(size_t) wheelIndex].velocity);
    }

    if (playing && plot.getHeight() > 0.0f)
    {
        g.setColour (juce::Colours::white);
        g.fillRect ((float) (int) timeToX (processor.loopPosition.load()), plotY, 1.0f, plot.getHeight());
    }

    paintFooter (g, plot);
}

void TakeView::paintGrid (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    const double beat = beatSeconds();
    // Whole beats before barOffset. With a beat of 0.5 and an offset of 1.2, k0 is 2: the first
    // line is at 0.2 s with k = -2, and k = 0 falls on 1.2 s, a bar line.
    const auto k0 = (long long) std::floor (barOffset / beat);
    const auto barColour = Palette::border.brighter (0.2f);
    const auto beatColour = Palette::border.withAlpha (0.35f);

    long long k = -k0;
    // The small margin still draws a line that falls right at the end, despite rounding built up
    // by adding beats.
    for (double t = barOffset - (double) k0 * beat; t <= viewLength + 0.000001; t += beat, ++k)
    {
        g.setColour (k % 4 == 0 ? barColour : beatColour);
        g.fillRect ((float) (int) timeToX (std::max (t, 0.0)), plotY, 1.0f, plot.getHeight());
    }
}

void TakeView::paintNotes (juce::Graphics& g) const
{
    const auto& events = notes();
    const int s = gridSubdivisions();

    if (s > 0)
    {
        // How the export will place the notes: faint outlines where they were sung,
        // filled where the grid puts them.
        std::vector<NoteEvent> kept;
        // Muted notes are left out before quantizing; the loop further down draws them.
        for (int i = 0; i < (int) events.size(); ++i)
            if (processor.isEventKept (i))
                kept.push_back (events[(size_t) i]);

        g.setColour (Palette::accent2.withAlpha ((juce::uint8) 89));
        for (const auto& e : kept)
            g.drawRoundedRectangle (getEventBounds (e), 2.0f, 1.0f);

        for (const auto& e : quantizeNotes (kept, tempo, s, barOffset))
        {
            g.setColour (Palette::accent2.withAlpha (velocityAlpha (e.velocity)));
            g.fillRoundedRectangle (getEventBounds (e), 2.0f);
        }
    }

    for (int i = 0; i < (int) events.size(); ++i)
    {
        const auto r = getNoteBounds (i);
        if (processor.isEventKept (i))
        {
            // With a grid the filled shape has already been drawn above, so only the highlight of
            // the note held or turned by the wheel is added.
            if (s == 0)
            {
                g.setColour (Palette::accent2.withAlpha (velocityAlpha (events[(size_t) i].velocity)));
                g.fillRoundedRectangle (r, 2.0f);
            }
            if (i == dragIndex || i == wheelIndex)
            {
                g.setColour (juce::Colour (0xffffffff));
                g.drawRoundedRectangle (r, 2.0f, 1.5f);
            }
        }
        else
        {
            // A muted note stays visible as an outline with a diagonal stroke, so that a right
            // click can bring it back.
            g.setColour (Palette::muted.withAlpha ((juce::uint8) 153));
            g.drawRoundedRectangle (r, 2.0f, 1.0f);
            g.drawLine (r.getX(), r.getBottom(), r.getRight(), r.getY(), 1.0f);
        }
    }
}

juce::String TakeView::getFooterText() const
{
    juce::String prefix;
    if (sungTempo > 0.0)
        prefix = "Tempo chante : " + juce::String (sungTempo, 1) + " BPM, recale sur " + juce::String (tempo, 1) + "   |   ";

    // loopBars is 0 unless a suggested loop is selected, as starting a span by hand resets it; the
    // mouse help is shown then.
    if (loopBars < 1)
        return prefix + "Glisser : selectionner - clic droit : retirer / remettre une note - "
                        "glisser une note (bord droit = duree), double-clic = ajouter, molette = velocite";
    return prefix + "Boucle suggeree : " + juce::String (loopBars) + (loopBars == 1 ? " mesure" : " mesures")
         + " - glisser pour choisir une autre partie";
}

void TakeView::paintFooter (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    g.setColour (Palette::muted);
    g.setFont (makeFont (11.0f, false));
    // With a plot 300 pixels high the area runs from 292 to 306, so its bottom meets that of the
    // plot, which starts at 6.
    const juce::Rectangle<int> area ((int) plotX, (int) roundHalfAway (plot.getHeight() - 8.0f), (int) roundHalfAway (plot.getWidth()), 14);
    g.drawText (getFooterText(), area, juce::Justification::bottomLeft, true);
}
