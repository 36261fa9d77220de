/*
 * Shows a take as six lanes of hits on a bar grid and lets the mouse add, move and remove them.
 * Painting and mouse handling both go through computeGrid, which derives the time range from the
 * hits, and through timeToX and xToTime, which map it to pixels within the zoomed window. A press
 * stores the grabbed hit and freezes the grid, mouseDrag moves the hit in the processor's take,
 * and finishHitDrag merges collisions and announces the edit. An undo step is taken before the
 * first change of a gesture.
 */
#include "ui/timeline/DrumTakeView.h"
#include "ui/look/Palette.h"
#include "ui/timeline/TimelineGestures.h"
#include "engine/ParameterLayout.h"
#include "engine/TalvikProcessor.h"
#include "engine/take/LoopFinder.h"
#include "engine/take/Quantize.h"

#include <cmath>

namespace
{
    // The grid's corner: a margin of 6 plus 118 for the lane names, and 6 plus 18 for the ruler.
    // getGridArea, resized and paint use the same 118, 18 and 124 as plain numbers, so they have
    // to change together.
    constexpr float gridX = 124.0f, gridY = 24.0f, rulerY = 6.0f;
    constexpr double sameTime = 0.000001;   // seconds

    const char* helpText =
        "Clic dans une case vide : ajouter un coup.  Glisser un coup : le deplacer (temps ou ligne).\n"
        "Clic droit sur un coup : le supprimer.  Alt : placement libre, sans la grille.\n"
        "Glisser sur la regle du haut : selectionner une partie (export, boucle).\n"
        "Molette sur un coup : velocite.  Ctrl+molette : zoom.  Barre du bas : se deplacer.\n"
        "Ctrl+Z : annuler, Ctrl+Y : retablir.";
}

// Indexed by slot, so a slot must have passed isHit, which limits it to 0 to 5, before it is used
// here.
const std::array<juce::Colour, 6> DrumTakeView::laneColours {
    juce::Colour (0xffff6b5e), juce::Colour (0xffffc14d), juce::Colour (0xff29d3ff),
    juce::Colour (0xff7ee081), juce::Colour (0xffc792ea), juce::Colour (0xffff8fd0)
};

DrumTakeView::DrumTakeView (TalvikProcessor& processorToShow) : TakeTimeline (processorToShow)
{
    setTooltip (helpText);

    undoButton.setTooltip ("Annuler la derniere modification (Ctrl+Z)");
    undoButton.setEnabled (! processor.undoStack.empty());
    addAndMakeVisible (undoButton);

    addAndMakeVisible (scrollBar);

    for (size_t i = 0; i < 6; ++i)
        soundValues[i] = processor.parameters.getRawParameterValue ("bbSound" + juce::String ((int) i + 1));
    refreshLaneTexts();
}

bool DrumTakeView::refreshLaneTexts()
{
    // Compares each lane with what was last seen and remembers the new state, so one change causes
    // one repaint and one true, however often this is called.
    bool changed = false;
    for (size_t i = 0; i < 6; ++i)
    {
        const auto& name = processor.slotNames[(int) i];
        const int sound = soundValues[i] != nullptr ? (int) soundValues[i]->load() : 0;
        if (name != laneNamesSeen[i] || sound != laneSoundsSeen[i])
        {
            laneNamesSeen[i] = name;
            laneSoundsSeen[i] = sound;
            changed = true;
        }
    }
    if (changed)
        repaint();
    return changed;
}

DrumTakeView::~DrumTakeView()
{
    // Done here while this class's members still exist; from the base destructor a virtual call
    // would no longer reach this class.
    endEditingOnClose();
}

//==============================================================================
bool DrumTakeView::isHit (int index) const
{
    // Accepts any index, so callers can pass dragIndex or wheelIndex while they are -1.
    if (index < 0 || index >= (int) processor.takeEvents.size())
        return false;
    const int slot = processor.takeEvents[(size_t) index].slot;
    return slot >= 0 && slot <= 5;
}

bool DrumTakeView::hasHits() const
{
    for (int i = 0; i < (int) processor.takeEvents.size(); ++i)
        if (isHit (i))
            return true;
    return false;
}

bool DrumTakeView::acceptsHits() const
{
    // One event without a drum slot makes the whole take a melody. A take with no events tells
    // nothing by itself, so the kind stored with the current take decides below; with no current
    // take, hits are accepted.
    for (const auto& e : processor.takeEvents)
        if (e.slot < 0 || e.slot > 5)
            return false;
    const int current = processor.currentTakeIndex;
    return current < 0 || current >= (int) processor.takes.size() || processor.takes[(size_t) current].isBeatbox;
}

bool DrumTakeView::isFree (const juce::MouseEvent& e) const
{
    return timeline::isModifierHeld (e.mods, processor.shortcuts.freePlacementModifier);
}

DrumGrid DrumTakeView::computeGrid() const
{
    // During a drag the grid of the press is returned. Recomputed, it would change range as the
    // first or last hit moves, and the time under a still mouse would shift.
    if (gestureGrid.has_value())
        return *gestureGrid;

    DrumGrid grid;
    // The floor of 20 BPM keeps a zero tempo from dividing by zero. At 120 BPM a beat lasts 0.5 s
    // and a bar of four beats 2 s.
    grid.beatSec = 60.0 / std::max (processor.takeBpm, 20.0);
    grid.barSec = 4.0 * grid.beatSec;
    const int subdivisions = gridSubdivisionTable[(size_t) juce::jlimit (0, 3, (int) plainParameterValue (processor.parameters, "quantizeGrid"))];
    // A table entry of 0 falls back to four steps a beat: 0.125 s at 120 BPM.
    grid.stepSec = grid.beatSec / (subdivisions > 0 ? subdivisions : 4);
    grid.originSec = processor.barOffset;

    // Without hits the range starts from one bar at time 0. Otherwise it spans the first start to
    // the last start plus one step, the hits being in no assumed order.
    double first = 0.0, last = grid.barSec;
    bool any = false;
    gridEventVisits += (long long) processor.takeEvents.size();
    for (int i = 0; i < (int) processor.takeEvents.size(); ++i)
    {
        if (! isHit (i))
            continue;
        const auto& e = processor.takeEvents[(size_t) i];
        first = any ? std::min (first, e.startSec) : e.startSec;
        last = any ? std::max (last, e.startSec + grid.stepSec) : e.startSec + grid.stepSec;
        any = true;
    }

    // A hit within a millisecond of a bar line counts as on it: a restored take keeps its
    // times to a tenth of a millisecond, its bar offset exactly, and a first hit a hair before
    // its bar line must not open a whole empty bar.
    const double o = grid.originSec, bar = grid.barSec, onTheLine = 0.001;
    grid.rangeStart = std::floor ((first - o + onTheLine) / bar) * bar + o;
    // Rounds out to bar lines and adds an empty bar in which to place new hits. With 2 s bars from
    // origin 0 and hits at 2.5 and 5.0, the last step ends at 5.125, so the range runs from 2 to
    // 6, then to 8.
    grid.rangeEnd = std::ceil ((last - o - onTheLine) / bar) * bar + o + bar;
    if (grid.rangeEnd <= grid.rangeStart)
        grid.rangeEnd = grid.rangeStart + bar;
    return grid;
}

juce::Rectangle<float> DrumTakeView::getGridArea() const
{
    // Width less 130 and height less 44, held at 0 for a component still too small. At 730 by 344
    // the grid is 600 by 300, and a lane 50 high.
    const float w = (float) std::max (std::max (getWidth() - 12, 0) - 118, 0);
    const float h = (float) std::max (std::max (std::max (getHeight() - 12, 0) - 18, 0) - 14, 0);
    return { gridX, gridY, w, h };
}

float DrumTakeView::laneHeight() const { return getGridArea().getHeight() / 6.0f; }

// These forms compute the grid for a single question. Loops over hits use the ones that take a
// grid, because computeGrid itself walks the take and would be repeated for each hit.
double DrumTakeView::timeToX (double t) const { return timeToX (t, computeGrid()); }
double DrumTakeView::xToTime (double x) const { return xToTime (x, computeGrid()); }
juce::Rectangle<float> DrumTakeView::getHitBounds (int index) const { return getHitBounds (index, computeGrid()); }
int DrumTakeView::findHitAt (juce::Point<float> p) const { return findHitAt (p, computeGrid()); }
double DrumTakeView::snapTime (double t, bool free) const { return snapTime (t, free, computeGrid()); }

double DrumTakeView::timeToX (double t, const DrumGrid& grid) const
{
    const double s = viewWindow.visibleStart (grid.rangeStart, grid.rangeEnd);
    const double l = viewWindow.visibleLength (grid.rangeStart, grid.rangeEnd);
    // With 6 s visible from 2 and a width of 600, time 5 falls at 124 + 3 / 6 * 600 = 424. Times
    // outside the window give an x outside the grid, which paint clips.
    return gridX + (t - s) / l * getGridArea().getWidth();
}

double DrumTakeView::xToTime (double x, const DrumGrid& grid) const
{
    const double s = viewWindow.visibleStart (grid.rangeStart, grid.rangeEnd);
    const double l = viewWindow.visibleLength (grid.rangeStart, grid.rangeEnd);
    // The inverse of timeToX. The minimum width of 1 avoids a division by zero before the
    // component has a size.
    return s + (x - gridX) / std::max ((double) getGridArea().getWidth(), 1.0) * l;
}

juce::Rectangle<float> DrumTakeView::getHitBounds (int index, const DrumGrid& grid) const
{
    if (! isHit (index))
        return {};
    const auto& e = processor.takeEvents[(size_t) index];
    const double l = viewWindow.visibleLength (grid.rangeStart, grid.rangeEnd);
    const float lh = laneHeight();
    // The left edge marks the hit's time and 85% of a step gives the width, leaving a gap before
    // the next cell. With 6 s over 600 pixels, a step of 0.125 s gives 10.6; the minimum of 6
    // keeps hits easy to grab when zoomed out.
    const float width = std::max ((float) (grid.stepSec / l * getGridArea().getWidth() * 0.85), 6.0f);
    return { (float) timeToX (e.startSec, grid), (float) e.slot * lh + gridY + 3.0f, width, lh - 6.0f };
}

int DrumTakeView::findHitAt (juce::Point<float> p, const DrumGrid& grid) const
{
    // Backwards, because paintHits draws forwards: where two hits overlap, the one on top is
    // found. The extra 2 pixels make narrow hits easier to catch.
    for (int i = (int) processor.takeEvents.size() - 1; i >= 0; --i)
        if (isHit (i) && getHitBounds (i, grid).expanded (2.0f).contains (p))
            return i;
    return -1;
}

int DrumTakeView::getLaneAt (float y) const
{
    const float lh = laneHeight();
    if (lh <= 0.0f)
        return 0;
    // The limits matter in a drag, where the mouse may leave the grid: above it the hit stays in
    // lane 0, below it in lane 5.
    return juce::jlimit (0, 5, (int) ((y - gridY) / lh));
}

double DrumTakeView::snapTime (double t, bool free, const DrumGrid& grid) const
{
    // Rounds to the nearest step counted from the bar origin, not from 0. With steps of 0.125 and
    // origin 0, 5.07 is 40.56 steps, so it becomes 41 steps, 5.125.
    if (! free)
        t = roundHalfAway ((t - grid.originSec) / grid.stepSec) * grid.stepSec + grid.originSec;
    // Within the take: the range may begin before its start when the first bar line lies there.
    const double lowest = std::max (grid.rangeStart, 0.0);
    // Stops a millisecond short of the end: a hit exactly on it would belong to the bar after the
    // range.
    return t < lowest ? lowest : std::min (t, grid.rangeEnd - 0.001);
}

double DrumTakeView::rulerTime (double x, const DrumGrid& grid) const
{
    // The ruler snaps to whole beats, not to the quantize step: with beats of 0.5 s, 5.2 becomes
    // 5.0. Unlike a hit, a selection may end exactly on the last bar line.
    const double t = roundHalfAway ((xToTime (x, grid) - grid.originSec) / grid.beatSec) * grid.beatSec + grid.originSec;
    return juce::jlimit (std::max (grid.rangeStart, 0.0), std::max (grid.rangeEnd, 0.0), t);
}

int DrumTakeView::findHitInCell (int lane, double time, bool free, const DrumGrid& grid) const
{
    // A cell is one step wide about its grid time; free placement only meets a hit at the same time.
    const double reach = free ? sameTime : grid.stepSec * 0.5;
    for (int i = 0; i < (int) processor.takeEvents.size(); ++i)
        if (isHit (i) && processor.takeEvents[(size_t) i].slot == lane
            && std::abs (processor.takeEvents[(size_t) i].startSec - time) < reach)
            return i;
    return -1;
}

//==============================================================================
void DrumTakeView::resetView()
{
    // Forgets an open drag or velocity edit without finishing it, so pending edits must be
    // committed before this is called. The frozen grid goes too, or the next take would be drawn
    // with the old one's range.
    dragIndex = -1;
    selectionStart = selectionEnd = -1.0;
    loopBars = 0;
    wheelIndex = -1;
    wheelChanged = false;
    selecting = false;
    gestureGrid.reset();
    viewWindow.reset();
    undoButton.setEnabled (! processor.undoStack.empty());
    repaint();
}

bool DrumTakeView::selectSuggestedLoop()
{
    const auto grid = computeGrid();
    std::vector<NoteEvent> hits;
    // Searches the kept hits, so those the keep rules leave out do not shape the loop.
    for (const auto& e : processor.keptEvents())
        if (e.slot >= 0)
            hits.push_back (e);

    return selectLoop (suggestLoop (hits, processor.takeBpm, processor.barOffset, std::max (grid.rangeEnd, processor.takeLength)),
                       grid.rangeEnd);
}

void DrumTakeView::showTake()
{
    repaint();
    undoButton.setEnabled (! processor.undoStack.empty());
}

void DrumTakeView::finishHitDrag()
{
    // A hit dropped on another of its lane takes that cell: one hit, not two drawn as one.
    if (dragChanged && isHit (dragIndex))
    {
        const auto grid = computeGrid();
        const auto& dropped = processor.takeEvents[(size_t) dragIndex];
        const double reach = dragFree ? sameTime : grid.stepSec * 0.5;
        // Copied before the loop: removing an event can shift the others in memory, and the
        // reference would then name a different hit.
        const int slot = dropped.slot;
        const double time = dropped.startSec;
        // From the end down, so that a removal does not move the events still to be checked. One
        // that sat before the dragged hit shifts it: with dragIndex 4, removing 2 makes it 3.
        for (int i = (int) processor.takeEvents.size() - 1; i >= 0; --i)
            if (i != dragIndex && isHit (i) && processor.takeEvents[(size_t) i].slot == slot
                && std::abs (processor.takeEvents[(size_t) i].startSec - time) < reach)
            {
                processor.removeEvent (i);
                if (i < dragIndex)
                    --dragIndex;
            }
    }

    // Cleared before the edit is announced, so whatever reacts to it sees no drag under way and
    // computeGrid measures the take's new range.
    dragIndex = -1;
    dragFree = false;
    gestureGrid.reset();
    if (dragChanged)
    {
        dragChanged = false;
        processor.normalise();
        notifyEdited();
    }
    else
        repaint();
}

bool DrumTakeView::endGesture()
{
    // Read first, because finishHitDrag clears both values.
    const bool changed = dragIndex >= 0 && dragChanged;
    selecting = false;
    if (dragIndex >= 0)
        finishHitDrag();
    return changed;
}

//==============================================================================
void DrumTakeView::mouseMove (const juce::MouseEvent& e)
{
    // A velocity edit lasts while the pointer stays on its hit; leaving the hit closes it.
    if (wheelIndex >= 0 && findHitAt (e.position, computeGrid()) != wheelIndex)
        endWheelEdit();
}

void DrumTakeView::mouseDown (const juce::MouseEvent& e)
{
    if (processor.takeEvents.empty() && processor.takeLength <= 0.0)
        return;

    const auto grid = computeGrid();
    // The whole strip above the grid starts a selection, whatever the x: rulerTime brings the time
    // back into the range.
    if (e.position.y < gridY)
    {
        dragChanged = false;
        selecting = true;
        startSelection (rulerTime (e.position.x, grid));
        return;
    }

    const auto area = getGridArea();
    if (! area.contains (e.position))
        return;

    grabKeyboardFocus();
    // Closes an open velocity edit before this press looks up a hit or changes the take.
    endWheelEdit();

    int index = findHitAt (e.position, grid);
    if (e.mods.isRightButtonDown())
    {
        if (index >= 0)
        {
            // Taken before the removal, since the step has to hold the take as it was. A right
            // click on an empty cell takes none.
            takeUndoStep();
            processor.removeEvent (index);
            notifyEdited();
        }
        return;
    }

    if (index < 0)
    {
        if (! acceptsHits())
            return;

        const int lane = getLaneAt (e.position.y);
        const bool free = isFree (e);
        const double t = snapTime (xToTime (e.position.x, grid), free, grid);
        // The press missed the drawn boxes, yet its snapped time can still fall in an occupied
        // cell. That hit is then grabbed instead of a second one being put on it.
        index = findHitInCell (lane, t, free, grid);
        if (index < 0)
        {
            // The add and the drag that may follow are one undo step.
            takeUndoStep();
            dragIndex = processor.addHit (t, lane);
            dragTimeOffset = 0.0;
            // Counts as changed already: a drag that follows takes no second undo step, and
            // mouseUp announces the new hit even if the mouse did not move.
            dragChanged = true;
            dragFree = isFree (e);
            gestureGrid = grid;
            repaint();
            return;
        }
        // The second press of a quick double click lands in the cell it has just filled: it grabs that hit.
    }

    dragChanged = false;
    dragIndex = index;
    // Where in the hit it was grabbed: pressing at 5.04 on a hit at 5.0 gives 0.04. mouseDrag
    // subtracts it, so the hit does not jump to the pointer.
    dragTimeOffset = xToTime (e.position.x, grid) - processor.takeEvents[(size_t) index].startSec;
    gestureGrid = grid;
    repaint();
}

void DrumTakeView::mouseDrag (const juce::MouseEvent& e)
{
    if (selecting)
    {
        extendSelection (rulerTime (e.position.x, computeGrid()));
        return;
    }

    if (dragIndex < 0 || e.mods.isRightButtonDown() || ! isHit (dragIndex))
        return;

    // Taken at the first movement, so a press without a drag leaves nothing to undo.
    if (! dragChanged)
        takeUndoStep();
    const auto grid = computeGrid();   // the one of the grab
    const int lane = getLaneAt (e.position.y);
    dragFree = isFree (e);
    const double t = snapTime (xToTime (e.position.x, grid) - dragTimeOffset, dragFree, grid);
    processor.moveHit (dragIndex, t, lane);
    dragChanged = true;
    repaint();
}

void DrumTakeView::mouseUp (const juce::MouseEvent&)
{
    if (selecting)
    {
        selecting = false;
        notifySelectionChanged();
        return;
    }
    if (dragIndex >= 0)
        finishHitDrag();
}

void DrumTakeView::zoomAt (float x, float wheelDelta)
{
    const auto grid = computeGrid();
    // The pointer's place across the grid, passed along with the time under it: x 424 in a width
    // of 600 is 0.5.
    const double fraction = (x - gridX) / std::max ((double) getGridArea().getWidth(), 1.0);
    viewWindow.zoom (grid.rangeStart, grid.rangeEnd, xToTime (x, grid), fraction, wheelDelta, grid.barSec);
}

void DrumTakeView::resized()
{
    const int inner = std::max (getHeight() - 12, 0);
    undoButton.setBounds (6, 6, 112, 18);
    // In line with the grid and just under it: at a height of 344 the grid ends at 324 and the bar
    // starts at 326.
    scrollBar.setBounds (124, 6 + inner - std::min (inner, 12), std::max (getWidth() - 130, 0), std::min (inner, 12));
    undoButton.setEnabled (! processor.undoStack.empty());
}

//==============================================================================
void DrumTakeView::paint (juce::Graphics& g)
{
    drawPanel (g, getLocalBounds().toFloat());
    undoButton.setEnabled (! processor.undoStack.empty());

    const auto area = getGridArea();
    paintLanes (g, area);

    const auto grid = computeGrid();
    const bool playing = processor.loopPlaying.load();
    // Must come before anything is placed by time: it may move the visible window, which the
    // scroll bar, the lines and the hits all read.
    if (playing)
        viewWindow.follow (grid.rangeStart, grid.rangeEnd, processor.loopPosition.load());
    viewWindow.updateScrollBar (scrollBar, grid.rangeStart, grid.rangeEnd);

    {
        juce::Graphics::ScopedSaveState saved (g);
        // In a zoomed view hits and lines can reach over the lane names, so they are clipped to
        // the ruler and grid. The 18 added is the distance from rulerY to gridY. The clip ends
        // with this block, before the badge and the hint.
        g.reduceClipRegion (juce::Rectangle<int> ((int) gridX, (int) rulerY, (int) roundHalfAway (area.getWidth()),
                                                  (int) roundHalfAway (area.getHeight() + 18.0f)));
        paintGridLines (g, grid, area);

        // Drawn under the hits, so the tint does not cover them; the playhead comes after and
        // stays on top. Its edges are cut to whole pixels to keep the lines sharp.
        if (selectionStart >= 0.0 && selectionStart < selectionEnd)
        {
            const float x1 = (float) timeToX (selectionStart, grid), x2 = (float) timeToX (selectionEnd, grid);
            const float height = area.getHeight() + 18.0f;
            g.setColour (Palette::accent.withAlpha ((juce::uint8) 41));
            g.fillRect (x1, rulerY, std::max (x2 - x1, 1.0f), height);
            g.setColour (Palette::accent);
            g.fillRect ((float) (int) x1, rulerY, 1.0f, height);
            g.fillRect ((float) (int) x2, rulerY, 1.0f, height);
        }

        paintHits (g, grid);

        if (playing)
        {
            g.setColour (juce::Colours::white);
            g.fillRect ((float) (int) timeToX (processor.loopPosition.load(), grid), rulerY, 1.0f, area.getHeight() + 18.0f);
        }
    }

    if (isHit (wheelIndex))
    {
        const auto r = getHitBounds (wheelIndex, grid);
        // Centred above the hit. In the top lane it begins at y 7, inside the ruler.
        timeline::drawVelocityBadge (g, { r.getX() + r.getWidth() / 2.0f - 23.0f, r.getY() - 20.0f, 46.0f, 18.0f },
                                     processor.takeEvents[(size_t) wheelIndex].velocity);
    }

    if (! hasHits())
    {
        g.setColour (Palette::muted);
        g.setFont (makeFont (13.0f, false));
        const char* hint = acceptsHits()
            ? "Fais REC puis STOP : tes coups apparaissent ici, une ligne par son (ou clique pour en ajouter)"
            : "Cette prise est une melodie : elle se retouche sur la page MELODIE";
        g.drawText (hint, area, juce::Justification::centred, true);
    }
}

void DrumTakeView::paintLanes (juce::Graphics& g, const juce::Rectangle<float>& area) const
{
    const float lh = laneHeight();
    const auto soundNames = getKitSoundNames();
    for (int i = 0; i < 6; ++i)
    {
        const float y = gridY + (float) i * lh;
        g.setColour (i % 2 == 0 ? Palette::background : Palette::panel.darker (0.2f));
        g.fillRect (gridX, y, area.getWidth(), lh);

        g.setColour (laneColours[(size_t) i]);
        g.fillRect (6.0f, y + 2.0f, 4.0f, lh - 4.0f);

        g.setColour (Palette::text);
        g.setFont (makeFont (13.0f, true));
        g.drawText (processor.slotNames[i], juce::Rectangle<float> (14.0f, y, 106.0f, lh * 0.55f), juce::Justification::bottomLeft, true);

        // Lanes count from 0 and the parameters from 1: lane 0 reads "bbSound1".
        const int sound = (int) plainParameterValue (processor.parameters, "bbSound" + juce::String (i + 1));
        g.setColour (Palette::muted);
        g.setFont (makeFont (10.0f, false));
        g.drawText (soundNames[sound], juce::Rectangle<float> (14.0f, y + lh * 0.55f, 106.0f, lh * 0.45f), juce::Justification::topLeft, true);
    }
}

void DrumTakeView::paintGridLines (juce::Graphics& g, const DrumGrid& grid, const juce::Rectangle<float>& area) const
{
    const double s = viewWindow.visibleStart (grid.rangeStart, grid.rangeEnd);
    const double l = viewWindow.visibleLength (grid.rangeStart, grid.rangeEnd);
    // The last step at or before the visible start, so drawing begins there and not at the start
    // of the range. With the range at 2, steps of 0.125 and a view from 3.05, j is 8 and the first
    // line lies at 3.0. The small addition stops rounding from going one step back.
    const auto j = (long long) std::floor ((s - grid.rangeStart) / grid.stepSec + 0.000001);
    const auto beatColour = Palette::border.brighter (0.15f);
    const auto stepColour = Palette::border.withAlpha ((juce::uint8) 89);

    g.setFont (makeFont (10.0f, true));
    for (double t = grid.rangeStart + (double) j * grid.stepSec; t <= s + l + 0.000001; t += grid.stepSec)
    {
        // The added microsecond absorbs the error of summing steps: just below a bar line, fmod
        // would otherwise return almost a whole bar instead of nearly 0.
        const double u = t - grid.rangeStart + 0.000001;
        const float x = (float) (int) timeToX (t, grid);
        if (std::abs (std::fmod (u, grid.barSec)) < 0.000002)
        {
            g.setColour (Palette::text.withAlpha ((juce::uint8) 115));
            // Counted from the range, so the first bar drawn is 1 wherever it lies in the take:
            // with the range at 2 and 2 s bars, the line at 4 is bar 2.
            const int bar = (int) roundHalfAway ((t - grid.rangeStart) / grid.barSec) + 1;
            if (area.getHeight() > 0.0f)
                g.fillRect (x, gridY, 1.0f, area.getHeight());
            g.setColour (Palette::muted);
            g.drawText (juce::String (bar), juce::Rectangle<float> (x + 3.0f, rulerY, 30.0f, 16.0f),
                        juce::Justification::centredLeft, false);
            continue;
        }
        g.setColour (std::abs (std::fmod (u, grid.beatSec)) < 0.000002 ? beatColour : stepColour);
        if (area.getHeight() > 0.0f)
            g.fillRect (x, gridY, 1.0f, area.getHeight());
    }
}

void DrumTakeView::paintHits (juce::Graphics& g, const DrumGrid& grid) const
{
    // The keep rules in one pass: asked hit by hit, each answer walks the take from its start.
    const auto kept = processor.keptFlags();
    const float width = getGridArea().getWidth();
    for (int k = 0; k < (int) processor.takeEvents.size(); ++k)
    {
        if (! isHit (k))
            continue;
        const auto& e = processor.takeEvents[(size_t) k];
        const auto r = getHitBounds (k, grid);
        if (r.getRight() < gridX || r.getX() > gridX + width)
            continue;   // out of the zoomed window
        const auto colour = laneColours[(size_t) e.slot];
        if (kept[(size_t) k])
        {
            // Velocity fills the hit from the bottom up: 64 of 127 in a box 44 high gives about 22
            // pixels.
            const float v = (float) e.velocity * r.getHeight() / 127.0f;
            g.setColour (colour);
            g.fillRoundedRectangle (r.getX(), r.getBottom() - v, r.getWidth(), v, 2.0f);
            g.setColour (k == dragIndex || k == wheelIndex ? juce::Colour (0xffffffff) : colour);
            g.drawRoundedRectangle (r, 3.0f, 1.5f);
        }
        else
        {
            // A hit the keep rules leave out is a grey outline, but findHitAt still finds it, so
            // it can be moved or removed.
            g.setColour (Palette::muted.withAlpha ((juce::uint8) 153));
            g.drawRoundedRectangle (r, 3.0f, 1.0f);
        }
    }
}
