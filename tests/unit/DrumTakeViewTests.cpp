// The drum take editor driven as a user would: synthetic mouse, wheel and key events on the
// grid, checked against the take's hits, the undo history and the pixels drawn.

#include "tests/unit/TimelineTestSupport.h"
#include "ui/timeline/DrumTakeView.h"
#include "ui/look/Palette.h"

#include <functional>

namespace
{
    // A 930 x 284 view: the grid is 800 x 240 pixels from (124, 24), six lanes of 40 pixels.
    // The take below spans 0 .. 4 s at 120 BPM (two bars), 200 pixels a second.
    constexpr int viewWidth = 930, viewHeight = 284;
    // Holds only while the view shows four seconds from time 0: 800 pixels / 4 s = 200. A time of
    // 2.3 s is at x = 584.
    float xAt (double t) { return (float) (124.0 + 200.0 * t); }
    // The middle of a lane: lane 3 gives 24 + 120 + 20 = 164.
    float laneY (int lane) { return (float) (24 + 40 * lane + 20); }
    constexpr float onHit = 10.0f;   // from a hit's start to inside its square
    // At 120 BPM a sixteenth is 0.125 s, or 25 pixels, and 0.85 of that is 21.25.
    constexpr float hitWidth = 21.25f;   // 0.85 of a sixteenth

    // Start, end, note, velocity and slot of each hit, in order of start time. The last one starts
    // in the first bar, which is what makes the grid end at 4 s.
    const std::vector<EventSpec> fourHits {
        { 0.0, 0.1, 36, 100, 0 }, { 0.5, 0.6, 38, 100, 1 }, { 1.0, 1.1, 42, 100, 2 }, { 1.5, 1.6, 36, 100, 0 }
    };

    constexpr int left = MouseDriver::left, right = MouseDriver::right, alt = MouseDriver::alt, ctrl = MouseDriver::ctrl;
}

class DrumTakeEditor : public TimelineFixture
{
protected:
    // Builds the take, its entry in the take list and a new view, in that order, since the view is
    // created on a processor that already holds them. A test may call it again to start over with
    // other hits.
    void open (const std::vector<EventSpec>& events = fourHits, int quantize = 0, double barOffset = 0.0, double length = -1.0)
    {
        // 0 still places hits on sixteenths in the tests below, and 2 places them on eighths.
        setParameter ("quantizeGrid", (float) quantize);
        setTake (events, 120.0, barOffset, length);
        Take entry;
        // The list entry carries the same events as the current take, so both describe one take.
        // The beatbox flag is what allows hits to be edited: without it the view refuses them, as
        // the melody test shows.
        entry.events = processor->takeEvents;
        entry.isBeatbox = true;
        processor->takes = { entry };
        processor->currentTakeIndex = 0;

        view = std::make_unique<DrumTakeView> (*processor);
        view->setSize (viewWidth, viewHeight);
        view->onEdited = [this] { ++edits; };
        view->onSelectionChanged = [this] { ++selectionChanges; };
        view->resetView();
        mouse = std::make_unique<MouseDriver> (*view);
        // Zeroed last, so that nothing reported while the view was being set up counts as a
        // gesture's edit.
        edits = selectionChanges = 0;
    }

    void TearDown() override
    {
        // The driver was built on the view, so it goes first.
        mouse.reset();
        view.reset();
    }

    std::unique_ptr<DrumTakeView> view;
    std::unique_ptr<MouseDriver> mouse;
    int edits = 0, selectionChanges = 0;
};

TEST_F (DrumTakeEditor, EveryGestureGivesItsHitsAndOneUndoStep)
{
    struct Case
    {
        const char* name;
        int quantize;
        // Takes the driver as an argument because open() makes a new one for each case, after this
        // table is built.
        std::function<void (MouseDriver&)> gesture;
        std::vector<EventSpec> after;
        // 0 marks a gesture that must leave the take alone; the undo and redo checks are then
        // skipped.
        size_t undoSteps;
    };

    // The expected lists are sorted by start time. A click at 2.3 s is 18.4 sixteenths, so it
    // lands on the 18th, 2.25 s; at 1/8, 2.4 s is 9.6 steps and lands on 2.5 s. A new hit lasts
    // 0.1 s at velocity 100 unless another of its lane follows sooner: it then ends 1 ms before
    // it, as 0.95 to 0.999 does. The square of the hit at 0.5 s ends at x = 245.25, so a right
    // click at 246.75 still reaches it and one at 247.75 does not.
    const std::vector<Case> cases {
        { "a click on an empty cell adds a hit on the nearest sixteenth of its lane", 0,
          [] (MouseDriver& m) { m.click (xAt (2.3), laneY (3)); },
          { fourHits[0], fourHits[1], fourHits[2], fourHits[3], { 2.25, 2.35, 46, 100, 3 } }, 1 },
        { "at 1/8 the new hit goes to the nearest eighth", 2,
          [] (MouseDriver& m) { m.click (xAt (2.4), laneY (3)); },
          { fourHits[0], fourHits[1], fourHits[2], fourHits[3], { 2.5, 2.6, 46, 100, 3 } }, 1 },
        { "a click and a drag move the new hit in the same undo step", 0,
          [] (MouseDriver& m) { m.dragFromTo (xAt (2.3), laneY (3), xAt (3.05), laneY (4)); },
          { fourHits[0], fourHits[1], fourHits[2], fourHits[3], { 3.0, 3.1, 39, 100, 4 } }, 1 },
        { "a hit dragged to another lane takes that slot and its note", 0,
          [] (MouseDriver& m) { m.dragFromTo (xAt (0.5) + onHit, laneY (1), xAt (1.25) + onHit, laneY (0)); },
          { fourHits[0], fourHits[2], { 1.25, 1.35, 36, 100, 0 }, fourHits[3] }, 1 },
        { "free placement moves a hit off the grid", 0,
          [] (MouseDriver& m) { m.dragFromTo (xAt (0.5) + onHit, laneY (1), xAt (0.83) + onHit, laneY (1), left | alt); },
          { fourHits[0], { 0.83, 0.93, 38, 100, 1 }, fourHits[2], fourHits[3] }, 1 },
        { "free placement adds a hit just before another of its lane", 0,
          [] (MouseDriver& m) { m.click (xAt (0.95), laneY (2), left | alt); },
          { fourHits[0], fourHits[1], { 0.95, 0.999, 42, 100, 2 }, fourHits[2], fourHits[3] }, 1 },
        { "and a free drag from there moves the new hit, not the other", 0,
          [] (MouseDriver& m) { m.dragFromTo (xAt (0.95), laneY (2), xAt (0.8), laneY (2), left | alt); },
          { fourHits[0], fourHits[1], { 0.8, 0.9, 42, 100, 2 }, fourHits[2], fourHits[3] }, 1 },
        { "a hit dropped on a hit of its lane takes its cell", 0,
          [] (MouseDriver& m) { m.dragFromTo (xAt (1.5) + onHit, laneY (0), xAt (0.03) + onHit, laneY (0)); },
          { fourHits[0], fourHits[1], fourHits[2] }, 1 },
        { "a hit dropped freely a hair after another keeps both", 0,
          [] (MouseDriver& m) { m.dragFromTo (xAt (1.5) + onHit, laneY (0), xAt (0.03) + onHit, laneY (0), left | alt); },
          { { 0.0, 0.029, 36, 100, 0 }, { 0.03, 0.13, 36, 100, 0 }, fourHits[1], fourHits[2] }, 1 },
        { "a right click deletes a hit", 0,
          [] (MouseDriver& m) { m.click (xAt (1.0) + onHit, laneY (2), right); },
          { fourHits[0], fourHits[1], fourHits[3] }, 1 },
        { "a right click just outside a hit's square still deletes it", 0,
          [] (MouseDriver& m) { m.click (xAt (0.5) + hitWidth + 1.5f, laneY (1), right); },
          { fourHits[0], fourHits[2], fourHits[3] }, 1 },
        { "a right click more than 2 pixels outside it does nothing", 0,
          [] (MouseDriver& m) { m.click (xAt (0.5) + hitWidth + 2.5f, laneY (1), right); },
          fourHits, 0 },
        { "a right click on an empty cell does nothing", 0,
          [] (MouseDriver& m) { m.click (xAt (2.3), laneY (2), right); },
          fourHits, 0 },
        { "a click on a hit without moving changes nothing", 0,
          [] (MouseDriver& m) { m.click (xAt (0.5) + onHit, laneY (1)); },
          fourHits, 0 },
        { "two wheel steps on a hit are one undo step", 0,
          [] (MouseDriver& m) { m.wheel (xAt (0.0) + onHit, laneY (0), 0.2f); m.wheel (xAt (0.0) + onHit, laneY (0), 0.2f); m.exit (0, 0); },
          { { 0.0, 0.1, 36, 113, 0 }, fourHits[1], fourHits[2], fourHits[3] }, 1 },
        { "a ruler drag selects and changes nothing", 0,
          [] (MouseDriver& m) { m.dragFromTo (xAt (0.3), 12.0f, xAt (1.8), 12.0f); },
          fourHits, 0 },
        { "the zoom wheel changes nothing in the take", 0,
          [] (MouseDriver& m) { m.wheel (xAt (0.0) + onHit, laneY (0), 0.2f, ctrl); },
          fourHits, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new take for each case, so that the undo count and the edit count below belong to this
        // gesture alone.
        open (fourHits, c.quantize);
        c.gesture (*mouse);
        EXPECT_TRUE (sameEvents (processor->takeEvents, c.after));
        EXPECT_EQ (processor->undoStack.size(), c.undoSteps);
        EXPECT_EQ (view->getUndoButton().isEnabled(), c.undoSteps > 0);   // ANNULER as soon as there is something to undo
        EXPECT_FALSE (view->isGestureUnderWay());
        if (c.undoSteps == 0)
            continue;

        // One report for the whole gesture, even when it both adds a hit and moves it.
        EXPECT_EQ (edits, 1);
        EXPECT_TRUE (mouse->key ('z', ctrl));
        EXPECT_TRUE (sameEvents (processor->takeEvents, fourHits));
        // The gesture was the only step, so undoing it leaves nothing more to undo.
        EXPECT_FALSE (view->getUndoButton().isEnabled());
        // Redo must bring back exactly the edited list, including any end times shortened to make
        // room for a neighbour.
        EXPECT_TRUE (mouse->key ('Z', ctrl | MouseDriver::shift));
        EXPECT_TRUE (sameEvents (processor->takeEvents, c.after));
    }
}

TEST_F (DrumTakeEditor, TheGridRunsFromTheBarBeforeTheFirstHitToABarAfterTheLast)
{
    open ({ { 0.3, 0.4, 36, 100, 0 }, { 5.1, 5.2, 38, 100, 1 } });
    const auto grid = view->computeGrid();
    // Bars last 2 s at 120 BPM. The hit at 0.3 s is in the bar that starts at 0; the one at 5.1 s
    // is in the bar from 4 to 6, and one more bar gives 8.
    EXPECT_DOUBLE_EQ (grid.rangeStart, 0.0);
    EXPECT_DOUBLE_EQ (grid.rangeEnd, 8.0);
    EXPECT_DOUBLE_EQ (grid.stepSec, 0.125);
    EXPECT_DOUBLE_EQ (grid.barSec, 2.0);

    // A take restored from the host: its hit times kept to 0.1 ms, its bar offset exactly.
    open ({ { 1.2346, 1.3346, 36, 100, 0 }, { 3.1096, 3.2096, 38, 100, 1 } }, 0, 1.2345678901234567);
    EXPECT_NEAR (view->computeGrid().rangeEnd, 1.2345678901234567 + 4.0, 1e-12);   // the last step ends on a bar line
    // Rounded to 0.1 ms, the first hit now falls 0.07 ms before its own bar line. It must still
    // count as on the line: taken literally, the grid would start a whole bar earlier, at about
    // -0.77 s.
    open ({ { 1.2345, 1.3345, 36, 100, 0 }, { 3.1095, 3.2095, 38, 100, 1 } }, 0, 1.2345678901234567);
    EXPECT_NEAR (view->computeGrid().rangeStart, 1.2345678901234567, 1e-12);
    EXPECT_NEAR (view->computeGrid().rangeEnd, 1.2345678901234567 + 4.0, 1e-12);

    // A snapped time never reaches the range end.
    open ({ { 0.3, 0.4, 36, 100, 0 }, { 5.1, 5.2, 38, 100, 1 } });
    // The nearest sixteenth to 7.99 is 8.0, the range end itself, so the result is held 1 ms below
    // it.
    EXPECT_DOUBLE_EQ (view->snapTime (7.99, false), 7.999);
}

TEST_F (DrumTakeEditor, TheRulerSelectsWholeBeats)
{
    open();
    // y = 12 is in the ruler, the 24 pixels above the first lane.
    mouse->down (xAt (0.3), 12.0f);
    mouse->drag (xAt (1.8), 12.0f);
    // Beats are 0.5 s apart and each end goes to the nearest: 0.3 s to 0.5 and 1.8 s to 2.0.
    EXPECT_DOUBLE_EQ (view->selectionStart, 0.5);
    EXPECT_DOUBLE_EQ (view->selectionEnd, 2.0);
    mouse->up (xAt (1.8), 12.0f);
    EXPECT_EQ (selectionChanges, 3);

    // x = 30 would be -0.47 s, left of the grid, and is held at its start.
    mouse->down (30.0f, 12.0f);   // over the label column too
    EXPECT_DOUBLE_EQ (view->selectionStart, 0.0);
}

TEST_F (DrumTakeEditor, WithoutATakePressesDoNothingAndOnceEmptiedClicksAddAgain)
{
    open ({});
    mouse->click (xAt (1.0), laneY (0));
    EXPECT_TRUE (processor->takeEvents.empty());

    // Deleting the only hit leaves an empty list, as in the take opened above, yet here a click
    // must add a hit. An empty list alone therefore does not mean that there is no take.
    open ({ { 1.0, 1.1, 36, 100, 0 } });
    mouse->click (xAt (1.0) + onHit, laneY (0), right);
    EXPECT_TRUE (processor->takeEvents.empty());
    mouse->click (xAt (0.5), laneY (1));
    EXPECT_TRUE (sameEvents (processor->takeEvents, { { 0.5, 0.6, 38, 100, 1 } }));
}

TEST_F (DrumTakeEditor, AMelodyTakeTakesNoHits)
{
    open ({ { 0.0, 0.5, 60 }, { 1.0, 1.5, 62 } });
    // Changed once the view exists, so the view has to read the flag at the time of the press and
    // not keep a copy from its creation.
    processor->takes[0].isBeatbox = false;
    mouse->click (xAt (0.5), laneY (1));
    mouse->click (xAt (1.0), laneY (2), right);
    EXPECT_TRUE (sameEvents (processor->takeEvents, { { 0.0, 0.5, 60 }, { 1.0, 1.5, 62 } }));
    EXPECT_TRUE (processor->undoStack.empty());
}

TEST_F (DrumTakeEditor, AHitAddedBeforeTheFirstBarLineStaysWithinTheTake)
{
    // Every hit deleted, the bar offset 0.3 s: the grid starts at -1.7 s.
    open ({}, 0, 0.3, 2.0);
    ASSERT_LT (view->computeGrid().rangeStart, 0.0);
    mouse->click (125.0f, laneY (0));
    ASSERT_EQ (processor->takeEvents.size(), 1u);
    // One pixel inside the grid is about -1.7 s, before the recording begins, so the new hit is
    // held at 0.
    EXPECT_DOUBLE_EQ (processor->takeEvents[0].startSec, 0.0);

    mouse->dragFromTo (125.0f + onHit, laneY (0), 125.0f, laneY (0));   // nor can a drag take it there
    EXPECT_GE (processor->takeEvents[0].startSec, 0.0);
}

TEST_F (DrumTakeEditor, AQuickDoubleClickAddsOneHit)
{
    open();
    // Left of the square the new hit gets (its time rounds up), so the second press misses it.
    mouse->click (xAt (0.7), laneY (3));
    // The last argument makes this the second press of a double click. 0.7 s is 5.6 sixteenths, so
    // the first click put its hit at 0.75 s, 10 pixels to the right of the pointer.
    mouse->down (xAt (0.7), laneY (3), left, 2);
    mouse->up (xAt (0.7), laneY (3));
    EXPECT_TRUE (sameEvents (processor->takeEvents, { fourHits[0], fourHits[1], { 0.75, 0.85, 46, 100, 3 }, fourHits[2], fourHits[3] }));
    EXPECT_EQ (processor->undoStack.size(), 1u);
}

TEST_F (DrumTakeEditor, TheLastHitDraggedRightDoesNotRunAwayWithTheRange)
{
    open();
    // One pixel inside the right end of the grid, at x = 923.
    const float edge = xAt (4.0) - 1.0f;
    mouse->down (xAt (1.5) + onHit, laneY (0));
    for (int i = 1; i <= 10; ++i)
        mouse->drag (xAt (1.5) + onHit + (edge - xAt (1.5) - onHit) * (float) i / 10.0f, laneY (0));
    // The pointer stays still for ten more moves. If the range followed the dragged hit, each
    // would stretch the grid, put a later time under the same pixel and push the hit further.
    for (int i = 0; i < 10; ++i)
        mouse->drag (edge, laneY (0));
    EXPECT_DOUBLE_EQ (view->computeGrid().rangeEnd, 4.0);
    mouse->up (edge, laneY (0));

    // The grip is 10 pixels into the square, so the hit's start is under 3.945 s. That rounds to
    // 4.0, the range end, and is held 1 ms before it.
    EXPECT_DOUBLE_EQ (processor->takeEvents.back().startSec, 3.999);
    EXPECT_DOUBLE_EQ (view->computeGrid().rangeEnd, 8.0);   // released, the range follows the hits again
}

TEST_F (DrumTakeEditor, UndoDuringADragIsIgnored)
{
    open();
    mouse->click (xAt (0.75), laneY (2));   // a hit added between the others: the list order changes
    ASSERT_EQ (processor->undoStack.size(), 1u);

    mouse->down (xAt (0.75) + onHit, laneY (2));
    mouse->drag (xAt (1.25) + onHit, laneY (2));
    // The key is reported as handled although nothing is undone, so it does not pass on to another
    // handler in the middle of the drag.
    EXPECT_TRUE (mouse->key ('z', ctrl));
    EXPECT_TRUE (mouse->key ('z', ctrl));
    view->undo();   // ANNULER
    // One more move after the ignored undos shows that the drag still holds the same hit; an undo
    // would have changed the list under it.
    mouse->drag (xAt (1.25) + onHit, laneY (2));
    mouse->up (xAt (1.25) + onHit, laneY (2));

    EXPECT_TRUE (sameEvents (processor->takeEvents,
                             { fourHits[0], fourHits[1], fourHits[2], { 1.25, 1.35, 42, 100, 2 }, fourHits[3] }));
    // The click that added the hit and the drag that moved it, with neither taken back.
    EXPECT_EQ (processor->undoStack.size(), 2u);
}

TEST_F (DrumTakeEditor, AViewHiddenMidGestureEndsIt)
{
    // A page switch or a recording hides the view while the button is held: no button-up follows.
    open();
    // A JUCE component starts out invisible, so without this line hiding it would change nothing
    // and the view would not be told.
    view->setVisible (true);
    mouse->down (xAt (0.5) + onHit, laneY (1));
    mouse->drag (xAt (1.25) + onHit, laneY (1));
    view->setVisible (false);
    EXPECT_FALSE (view->isGestureUnderWay());
    // Hiding the view completes the move and does not cancel it: the edit is reported once and the
    // hit stays where it was dragged.
    EXPECT_EQ (edits, 1);   // the move reaches the file
    EXPECT_TRUE (sameEvents (processor->takeEvents, { fourHits[0], fourHits[2], { 1.25, 1.35, 38, 100, 1 }, fourHits[3] }));
    EXPECT_TRUE (mouse->key ('z', ctrl));   // and undo works again
    EXPECT_TRUE (sameEvents (processor->takeEvents, fourHits));

    view->setVisible (true);
    mouse->down (xAt (0.3), 12.0f);   // a selection on the ruler
    // A ruler selection is a gesture as well and must end in the same way, though it edits no hit.
    view->setVisible (false);
    EXPECT_FALSE (view->isGestureUnderWay());
}

TEST_F (DrumTakeEditor, HitsAreFilledByVelocityFromTheBottom)
{
    // The sixth value mutes the second hit. Velocity 64 of 127 is about half, so the fill should
    // cover the lower half of the first square.
    open ({ { 0.0, 0.1, 36, 64, 0 }, { 0.5, 0.6, 38, 100, 1, true }, { 1.5, 1.6, 36, 100, 0 } });
    // Set directly, with no mouse, over a stretch without hits, so that the pixel tested at 2.3 s
    // shows only the lane and the selection.
    view->selectionStart = 2.0;
    view->selectionEnd = 3.0;
    const auto image = render (*view);
    const auto r = view->getHitBounds (0);
    // Two levels of tolerance per channel allow for rounding when colours are blended.
    const auto near = [] (juce::Colour a, juce::Colour b) { return std::abs (a.getRed() - b.getRed()) <= 2 && std::abs (a.getGreen() - b.getGreen()) <= 2 && std::abs (a.getBlue() - b.getBlue()) <= 2; };

    const auto lane0 = DrumTakeView::laneColours[0];
    // Six pixels in from the bottom and from the top are well clear of both the outline and the
    // fill's edge at half height.
    EXPECT_TRUE (near (image.getPixelAt ((int) r.getCentreX(), (int) (r.getBottom() - 6.0f)), lane0));   // velocity 64: the lower half
    EXPECT_TRUE (near (image.getPixelAt ((int) r.getCentreX(), (int) (r.getY() + 6.0f)), Palette::background));

    const auto muted = view->getHitBounds (1);   // a muted hit: outline only
    // Lane 1 is an odd lane, and its own background must show through the middle of the square.
    EXPECT_TRUE (near (image.getPixelAt ((int) muted.getCentreX(), (int) muted.getCentreY()), Palette::panel.darker (0.2f)));

    // The selection: accent at alpha 41 over an odd lane.
    EXPECT_TRUE (near (image.getPixelAt ((int) xAt (2.3), (int) laneY (5)), Palette::panel.darker (0.2f).interpolatedWith (Palette::accent, 41.0f / 255.0f)));
}

TEST_F (DrumTakeEditor, APaintOrAGestureWalksTheTakeForItsGridOnceNotOncePerHit)
{
    // A twenty-minute beat: 10,000 hits, eight a second over the six lanes.
    std::vector<EventSpec> beat;
    // Hit i is at i * 0.125 s in lane i % 6, so the list index of a hit follows from its place:
    // the one at 0.75 s is number 6, in lane 0.
    for (int i = 0; i < 10000; ++i)
        beat.push_back ({ i * 0.125, i * 0.125 + 0.1, 36, 100, i % 6 });
    open (beat);
    setParameter ("bbKeep2", 1.0f);   // "1 sur 2"
    view->viewWindow.length = 4.0;    // zoomed in on its first two bars, at the scale of xAt

    struct Case { const char* name; std::function<void (MouseDriver&)> gesture; };
    // These run one after another on the same take, so each starts from what the last one left. At
    // 1.0 s the hit is number 8, in lane 2, which leaves the cell in lane 5 empty for the click.
    const std::vector<Case> cases {
        { "a paint", [this] (MouseDriver&) { render (*view); } },
        { "a hit test", [this] (MouseDriver&) { EXPECT_EQ (view->findHitAt ({ xAt (0.125) + 4.0f, laneY (1) }), 1); } },
        { "a mouse move", [] (MouseDriver& m) { m.move (xAt (0.5), laneY (4)); } },
        { "a wheel step on a hit", [] (MouseDriver& m) { m.wheel (xAt (0.0) + 4.0f, laneY (0), 0.2f); } },
        { "a click on a hit", [] (MouseDriver& m) { m.click (xAt (0.0) + 4.0f, laneY (0)); } },
        { "a click on an empty cell", [] (MouseDriver& m) { m.click (xAt (1.0), laneY (5)); } },
        { "a drag of a hit", [] (MouseDriver& m) { m.dragFromTo (xAt (0.75) + 4.0f, laneY (0), xAt (1.5) + 4.0f, laneY (0)); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The view's counter only grows, so the cost of one gesture is the difference between two
        // readings.
        const auto before = view->getGridEventVisits();
        c.gesture (*mouse);
        const double visitsPerHit = (double) (view->getGridEventVisits() - before) / (double) processor->takeEvents.size();
        // Up to three walks of the take for a whole gesture pass, about 30,000 visits. One walk
        // per hit would be 10,000 visits per hit, 100 million in all.
        EXPECT_LE (visitsPerHit, 3.0);
    }
}
