// The melody take editor driven as a user would: synthetic mouse, wheel and key events on
// the piano roll, checked against the take's events, the undo history and the pixels drawn.

#include "tests/unit/TimelineTestSupport.h"
#include "ui/look/Palette.h"
#include "ui/timeline/TakeView.h"
#include "ui/pages/TimelineArea.h"

#include <functional>

namespace
{
    // A 1012 x 226 view: the plot is 1000 x 200 pixels from (6, 6). The take below lasts 3 s,
    // so the view shows 0 .. 5 s (a bar added), 200 pixels a second, and the pitches 58 .. 66
    // in nine rows of 200 / 9 pixels.
    constexpr int viewWidth = 1012, viewHeight = 226;
    // Holds for the unzoomed 5 s view: t = 2.5 gives x = 506. Once a test zooms or loads a longer
    // take, the result is just a pixel position and no longer the time t.
    float xAt (double t) { return (float) (6.0 + 200.0 * t); }
    // The 0.5 aims at the middle of a row, counted up from the plot's bottom edge: note 58 gives
    // about 194.9 and note 66 about 17.1. Pitches outside 58 .. 66 give positions off the plot,
    // which is how a note is dragged out of the roll.
    float yAt (int note) { return (float) (206.0 - (note - 58 + 0.5) * 200.0 / 9.0); }

    // Start, end and pitch. Both helpers above depend on these values: the view's length is the
    // last end plus a 2 s bar (3 + 2), and its pitches run from 60 - 2 to 64 + 2.
    const std::vector<EventSpec> threeNotes { { 0.0, 0.5, 60 }, { 1.0, 1.5, 62 }, { 2.0, 3.0, 64 } };

    // Values for the "mode" parameter. With root 0, major has 62 and 64 on its scale but not 63,
    // while chromatic leaves a dragged pitch where the mouse puts it.
    constexpr int major = 0, chromatic = 8;
    constexpr int left = MouseDriver::left, right = MouseDriver::right, alt = MouseDriver::alt, ctrl = MouseDriver::ctrl;
}

// Holds one view on the fixture's processor, a driver that sends it input, and counters fed by its
// callbacks. A test calls open() before using view or mouse, since both are null until then.
class MelodyTakeEditor : public TimelineFixture
{
protected:
    // May be called again within a test: it builds a new view and a new driver for it, but leaves
    // the two counters as they are. The parameters and the take are set first, so that loadTake()
    // finds them in place.
    void open (const std::vector<EventSpec>& events = threeNotes, int mode = chromatic)
    {
        setParameter ("mode", (float) mode);
        setParameter ("root", 0.0f);
        setTake (events);
        view = std::make_unique<TakeView> (*processor);
        view->setSize (viewWidth, viewHeight);
        view->onEdited = [this] { ++edits; };
        view->onSelectionChanged = [this] { ++selectionChanges; };
        view->loadTake();
        mouse = std::make_unique<MouseDriver> (*view);
    }

    void TearDown() override
    {
        // The driver was built on the view, so it goes first.
        mouse.reset();
        view.reset();
    }

    std::unique_ptr<TakeView> view;
    std::unique_ptr<MouseDriver> mouse;
    int edits = 0, selectionChanges = 0;
};

// Runs each gesture on a fresh view, then compares the take, the undo history and the undo button,
// and finally goes through undo and redo with the keys.
TEST_F (MelodyTakeEditor, EveryGestureGivesItsEventsAndOneUndoStep)
{
    struct Case
    {
        const char* name;
        int mode;
        // The driver is passed in rather than captured, because open() replaces it for each case.
        std::function<void (MouseDriver&)> gesture;
        std::vector<EventSpec> after;
        // An absolute stack size, not an increase: it relies on open() leaving the undo history
        // empty.
        size_t undoSteps;
    };

    // At 120 BPM a sixteenth is 0.125 s. A move of 0.43 s is 3.44 steps and snaps to 0.375; a
    // double click at 1.6 is step 12.8, so the note starts at 1.625. A stretched end follows the
    // mouse itself: 0.8 is step 6.4, giving 0.75, whereas adding the 0.315 s travelled to the old
    // end would give 0.875. One wheel step changes the velocity by 6 but three add 19, so
    // fractions carry over between steps. A wheel has no button-up, hence the exit that ends those
    // gestures.
    const std::vector<Case> cases {
        { "move in time and pitch, start on the sixteenth grid", chromatic,
          [] (MouseDriver& m) { m.dragFromTo (xAt (0.25), yAt (60), xAt (0.75), yAt (62)); },
          { { 0.5, 1.0, 62 }, { 1.0, 1.5, 62 }, { 2.0, 3.0, 64 } }, 1 },
        { "move without the grid while the free-placement modifier is held", chromatic,
          [] (MouseDriver& m) { m.dragFromTo (xAt (0.25), yAt (60), xAt (0.68), yAt (60), left | alt); },
          { { 0.43, 0.93, 60 }, { 1.0, 1.5, 62 }, { 2.0, 3.0, 64 } }, 1 },
        { "the same move snaps without the modifier", chromatic,
          [] (MouseDriver& m) { m.dragFromTo (xAt (0.25), yAt (60), xAt (0.68), yAt (60)); },
          { { 0.375, 0.875, 60 }, { 1.0, 1.5, 62 }, { 2.0, 3.0, 64 } }, 1 },
        { "a dragged pitch lands on the scale, ties to the lower note", major,
          [] (MouseDriver& m) { m.dragFromTo (xAt (0.25), yAt (60), xAt (0.25), yAt (63)); },
          { { 0.0, 0.5, 62 }, { 1.0, 1.5, 62 }, { 2.0, 3.0, 64 } }, 1 },
        { "the last 6 pixels stretch the note to the grid", chromatic,
          [] (MouseDriver& m) { m.dragFromTo (xAt (0.5) - 3.0f, yAt (60), xAt (0.8), yAt (60)); },
          { { 0.0, 0.75, 60 }, { 1.0, 1.5, 62 }, { 2.0, 3.0, 64 } }, 1 },
        { "a stretched note keeps at least one step", chromatic,
          [] (MouseDriver& m) { m.dragFromTo (xAt (0.5) - 3.0f, yAt (60), xAt (0.02), yAt (60)); },
          { { 0.0, 0.125, 60 }, { 1.0, 1.5, 62 }, { 2.0, 3.0, 64 } }, 1 },
        { "a free stretch keeps at least 30 ms", chromatic,
          [] (MouseDriver& m) { m.dragFromTo (xAt (0.5) - 3.0f, yAt (60), xAt (0.01), yAt (60), left | alt); },
          { { 0.0, 0.03, 60 }, { 1.0, 1.5, 62 }, { 2.0, 3.0, 64 } }, 1 },
        { "a double click adds two steps at velocity 100", chromatic,
          [] (MouseDriver& m) { m.doubleClick (xAt (1.6), yAt (58)); },
          { { 0.0, 0.5, 60 }, { 1.0, 1.5, 62 }, { 1.625, 1.875, 58 }, { 2.0, 3.0, 64 } }, 1 },
        { "a double click adds on the nearest scale note", major,
          [] (MouseDriver& m) { m.doubleClick (xAt (1.6), yAt (58)); },
          { { 0.0, 0.5, 60 }, { 1.0, 1.5, 62 }, { 1.625, 1.875, 57 }, { 2.0, 3.0, 64 } }, 1 },
        { "a triple click adds one note: its third press misses the note, its release is another double click", chromatic,
          [] (MouseDriver& m) { m.doubleClick (xAt (1.6), yAt (58), left, 3); },
          { { 0.0, 0.5, 60 }, { 1.0, 1.5, 62 }, { 1.625, 1.875, 58 }, { 2.0, 3.0, 64 } }, 1 },
        { "a double click on a note adds nothing", chromatic,
          [] (MouseDriver& m) { m.doubleClick (xAt (1.2), yAt (62)); },
          threeNotes, 0 },
        { "a right click mutes a note without an undo step", chromatic,
          [] (MouseDriver& m) { m.click (xAt (1.25), yAt (62), right); },
          { { 0.0, 0.5, 60 }, { 1.0, 1.5, 62, 100, -1, true }, { 2.0, 3.0, 64 } }, 0 },
        { "a second right click unmutes it", chromatic,
          [] (MouseDriver& m) { m.click (xAt (1.25), yAt (62), right); m.click (xAt (1.25), yAt (62), right); },
          threeNotes, 0 },
        { "three wheel steps up are one undo step", chromatic,
          [] (MouseDriver& m) { for (int i = 0; i < 3; ++i) m.wheel (xAt (0.25), yAt (60), 0.2f); m.exit (0, 0); },
          { { 0.0, 0.5, 60, 119 }, { 1.0, 1.5, 62 }, { 2.0, 3.0, 64 } }, 1 },
        { "a wheel step down, from the horizontal delta", chromatic,
          [] (MouseDriver& m) { m.wheel (xAt (0.25), yAt (60), 0.0f, 0, -0.2f); m.exit (0, 0); },
          { { 0.0, 0.5, 60, 94 }, { 1.0, 1.5, 62 }, { 2.0, 3.0, 64 } }, 1 },
        { "a reversed wheel turns the other way", chromatic,
          [] (MouseDriver& m) { m.wheel (xAt (0.25), yAt (60), 0.2f, 0, 0.0f, true); m.exit (0, 0); },
          { { 0.0, 0.5, 60, 94 }, { 1.0, 1.5, 62 }, { 2.0, 3.0, 64 } }, 1 },
        { "a click on a note without moving changes nothing", chromatic,
          [] (MouseDriver& m) { m.click (xAt (0.25), yAt (60)); },
          threeNotes, 0 },
        { "a drag on the background selects and changes nothing", chromatic,
          [] (MouseDriver& m) { m.dragFromTo (xAt (0.7), yAt (58), xAt (1.9), yAt (58)); },
          threeNotes, 0 },
        { "the zoom wheel changes nothing in the take", chromatic,
          [] (MouseDriver& m) { m.wheel (xAt (1.25), yAt (62), 0.2f, ctrl); },
          threeNotes, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        open (threeNotes, c.mode);
        // Not reset by open(): a count left from an earlier case would satisfy the check for at
        // least one edit below.
        edits = 0;
        c.gesture (*mouse);
        EXPECT_TRUE (sameEvents (processor->takeEvents, c.after));
        EXPECT_EQ (processor->undoStack.size(), c.undoSteps);
        EXPECT_EQ (view->getUndoButton().isEnabled(), c.undoSteps > 0);
        // Without an undo step there is nothing for the keys to take back; a mute, for example,
        // would stay.
        if (c.undoSteps == 0)
            continue;

        EXPECT_GE (edits, 1);   // the editor rewrites the file once the gesture is complete
        // True means the view consumed the key. The undo has to bring back the whole take, and the
        // redo after it the whole result, not just the note that was touched.
        EXPECT_TRUE (mouse->key ('z', ctrl));
        EXPECT_TRUE (sameEvents (processor->takeEvents, threeNotes));
        EXPECT_TRUE (mouse->key ('y', ctrl));
        EXPECT_TRUE (sameEvents (processor->takeEvents, c.after));
    }
}

// Both ends go to the nearest beat, 0.5 s apart at 120 BPM: 0.7 becomes 0.5, 1.9 becomes 2.0 and
// 0.1 becomes 0.0. The pressed beat stays as the anchor, and start and end swap roles when the
// mouse crosses it, so start never exceeds end here.
TEST_F (MelodyTakeEditor, TheBackgroundSelectionStartsAndEndsOnBeats)
{
    open();
    mouse->down (xAt (0.7), yAt (58));
    EXPECT_DOUBLE_EQ (view->selectionStart, 0.5);
    mouse->drag (xAt (1.9), yAt (58));
    EXPECT_DOUBLE_EQ (view->selectionStart, 0.5);
    EXPECT_DOUBLE_EQ (view->selectionEnd, 2.0);
    mouse->drag (xAt (0.1), yAt (58));   // back past the anchor
    EXPECT_DOUBLE_EQ (view->selectionStart, 0.0);
    EXPECT_DOUBLE_EQ (view->selectionEnd, 0.5);
    mouse->up (xAt (0.1), yAt (58));
    // Counted since open() attached the callback, over one press, two drags and one release.
    EXPECT_EQ (selectionChanges, 4);

    // The first bar line at 0.2 s: the beats fall on 0.2, 0.7, 1.2 ...
    processor->barOffset = 0.2;
    // Beats are now counted from 0.2: 0.8 is 1.2 beats after it and goes to 0.7, and 1.9 is 3.4
    // beats after it and goes to 1.7. Rounding the end up would give 2.2 instead.
    view->loadTake();
    mouse->down (xAt (0.8), yAt (58));
    mouse->drag (xAt (1.9), yAt (58));
    EXPECT_NEAR (view->selectionStart, 0.7, 1e-9);
    EXPECT_NEAR (view->selectionEnd, 1.7, 1e-9);
    mouse->up (xAt (1.9), yAt (58));

    mouse->doubleClick (xAt (4.0), yAt (58));   // adding a note clears it
    // A negative start stands for no selection.
    EXPECT_LT (view->selectionStart, 0.0);
}

// A wheel step of 0.2 shortens the window to 0.8 of its length and keeps the time under the mouse
// at the same pixel. From 5 s that gives 4 s; the mouse is a quarter of the way across, so the
// window starts at 1.25 - 0.25 * 4 = 0.25.
TEST_F (MelodyTakeEditor, TheZoomWheelZoomsAboutTheMouseDownToOneBar)
{
    open();
    mouse->wheel (xAt (1.25), yAt (58), 0.2f, ctrl);   // a quarter of the plot
    EXPECT_DOUBLE_EQ (view->viewWindow.visibleLength (0.0, 5.0), 4.0);
    EXPECT_DOUBLE_EQ (view->viewWindow.visibleStart (0.0, 5.0), 0.25);
    EXPECT_NEAR (view->xToTime (xAt (1.25)), 1.25, 1e-9);

    // The lengths go 3.2, 2.56, 2.048, and the next would be about 1.64, below the 2 s bar. The
    // steps after that show that the limit holds.
    for (int i = 0; i < 10; ++i)
        mouse->wheel (xAt (1.25), yAt (58), 0.2f, ctrl);
    EXPECT_DOUBLE_EQ (view->viewWindow.visibleLength (0.0, 5.0), 2.0);

    view->loadTake();   // another take: the whole range again
    EXPECT_DOUBLE_EQ (view->viewWindow.visibleLength (0.0, 5.0), 5.0);
}

TEST_F (MelodyTakeEditor, UndoAndRedoKeysFollowTheShortcuts)
{
    open();
    mouse->dragFromTo (xAt (0.25), yAt (60), xAt (0.75), yAt (60));
    // A copy, so the undo below does not change it.
    const auto moved = processor->takeEvents;

    EXPECT_TRUE (mouse->key ('z', ctrl));
    EXPECT_TRUE (sameEvents (processor->takeEvents, threeNotes));
    EXPECT_TRUE (mouse->key ('Z', ctrl | MouseDriver::shift));   // redo while undo is Ctrl+Z
    EXPECT_DOUBLE_EQ (processor->takeEvents[0].startSec, moved[0].startSec);

    // The undo key is read when a key is pressed: the view is not reloaded after this change.
    // Ctrl+Shift+Z counts as redo only while undo is on Ctrl+Z, so it stops working here too.
    processor->shortcuts.undoKey = juce::KeyPress ('u', juce::ModifierKeys::ctrlModifier, 0);
    EXPECT_TRUE (mouse->key ('u', ctrl));
    EXPECT_TRUE (sameEvents (processor->takeEvents, threeNotes));
    // False leaves the key to the parent components. The take must also stay as it was.
    EXPECT_FALSE (mouse->key ('z', ctrl | MouseDriver::shift));  // no longer redo, passed on
    EXPECT_TRUE (sameEvents (processor->takeEvents, threeNotes));
    EXPECT_FALSE (mouse->key ('l', ctrl));                       // the play key goes to the editor
}

// An empty take gives a view length of 0, so there is no time scale to turn a pixel into a time;
// presses and wheel steps have to stop before using one. The pitch range falls back to 46 .. 74,
// fourteen semitones either side of 60.
TEST_F (MelodyTakeEditor, WithoutATakePressesDoNothingAndKeysStillUndo)
{
    open ({});
    EXPECT_DOUBLE_EQ (view->getViewLength(), 0.0);
    mouse->doubleClick (xAt (1.0), yAt (60));
    mouse->wheel (xAt (1.0), yAt (60), 0.2f);
    mouse->dragFromTo (xAt (1.0), yAt (60), xAt (2.0), yAt (60));
    EXPECT_TRUE (processor->takeEvents.empty());
    EXPECT_TRUE (processor->undoStack.empty());
    EXPECT_EQ (view->getLowPitch(), 46);
    EXPECT_EQ (view->getHighPitch(), 74);
    // Nothing is on the undo stack, yet the key still counts as handled.
    EXPECT_TRUE (mouse->key ('z', ctrl));
}

// The grid step is 0.25 s, so the start at 1.03 is 4.12 steps and is drawn at 1.0. The length
// stays 0.47 s, or 94 pixels: the end moves with the start and is not snapped by itself.
// getEventBounds() gives the place of the event as stored, without the grid.
TEST_F (MelodyTakeEditor, WithTheGridOnNotesAreDrawnWhereTheExportPutsThem)
{
    setParameter ("quantizeGrid", 2.0f);   // 1/8
    open ({ { 0.0, 0.5, 60 }, { 1.03, 1.5, 62 }, { 2.0, 3.0, 64 } });
    const auto r = view->getNoteBounds (1);
    EXPECT_NEAR (r.getX(), xAt (1.0), 1e-3);
    EXPECT_NEAR (r.getWidth(), 200.0 * 0.47, 1e-3);
    EXPECT_NEAR (view->getEventBounds (processor->takeEvents[1]).getX(), xAt (1.03), 1e-3);
    EXPECT_DOUBLE_EQ (view->getStepSeconds(), 0.25);
}

// The fill's alpha fits 0.35 + 0.65 * velocity / 127: 1.0 at velocity 127 and 0.355 at velocity 1,
// which is about 91 of 255. The samples are taken inside the notes, away from their outlines.
TEST_F (MelodyTakeEditor, NotesAreFilledByVelocityAndMutedNotesAreOnlyOutlined)
{
    open ({ { 0.0, 0.5, 60, 127 }, { 1.0, 1.5, 62, 1 }, { 2.0, 3.0, 64, 100, -1, true } });
    const auto image = render (*view);
    const auto at = [&] (double t, int note) { return image.getPixelAt ((int) xAt (t), (int) yAt (note)); };
    const auto expectColour = [] (juce::Colour actual, juce::Colour wanted, const char* what)
    {
        // Two levels of slack for the rounding in the blend.
        EXPECT_NEAR (actual.getRed(), wanted.getRed(), 2) << what;
        EXPECT_NEAR (actual.getGreen(), wanted.getGreen(), 2) << what;
        EXPECT_NEAR (actual.getBlue(), wanted.getBlue(), 2) << what;
    };

    expectColour (at (0.25, 60), Palette::accent2, "velocity 127: opaque");
    expectColour (at (1.25, 62), Palette::panelFill.interpolatedWith (Palette::accent2, 91.0f / 255.0f), "velocity 1: alpha 0.355");
    expectColour (at (2.2, 64), Palette::panelFill, "muted: no fill");
    // The top edge of the muted note, where there is just the outline.
    const auto outline = image.getPixelAt ((int) xAt (2.5), (int) view->getNoteBounds (2).getY());
    EXPECT_GT (outline.getBrightness(), Palette::panelFill.getBrightness() + 0.1f);   // its grey outline
}

// With the first note gone, the note at 1 s has moved from index 1 to index 0. Bounds or indices
// kept from the last load would pick the wrong note, so the press has to search the events as they
// are now.
TEST_F (MelodyTakeEditor, ADragAfterTheTakeChangedElsewhereGrabsTheNoteNowThere)
{
    open();
    // The first note goes behind the view's back: an undo in the drum grid, another page.
    processor->pushUndo();
    processor->takeEvents.erase (processor->takeEvents.begin());

    mouse->dragFromTo (xAt (1.25), yAt (62), xAt (1.25), yAt (61));   // the note at 1 s, a semitone down
    EXPECT_TRUE (sameEvents (processor->takeEvents, { { 1.0, 1.5, 61 }, { 2.0, 3.0, 64 } }));
}

TEST_F (MelodyTakeEditor, UndoDuringADragIsIgnored)
{
    open();
    mouse->down (xAt (0.25), yAt (60));
    mouse->drag (xAt (0.75), yAt (60));
    // The key is consumed but must not act: an undo here would replace the events while the drag
    // still holds one of them. The call below tries the same without the keyboard.
    EXPECT_TRUE (mouse->key ('z', ctrl));
    view->undo();   // ANNULER
    EXPECT_TRUE (view->isGestureUnderWay());
    // The drag has to carry on from its own state, as if no undo had been asked for.
    mouse->drag (xAt (0.75), yAt (60));
    mouse->up (xAt (0.75), yAt (60));

    EXPECT_TRUE (sameEvents (processor->takeEvents, { { 0.5, 1.0, 60 }, { 1.0, 1.5, 62 }, { 2.0, 3.0, 64 } }));
    ASSERT_EQ (processor->undoStack.size(), 1u);
    EXPECT_TRUE (mouse->key ('z', ctrl));   // once the drag is over, undo works again
    EXPECT_TRUE (sameEvents (processor->takeEvents, threeNotes));
}

// If the range grew during the drag, the same pixel would stand for a later time, so each further
// event at the edge would push the note on and widen the range again. The length therefore stays
// at 5 s until the release.
TEST_F (MelodyTakeEditor, ANoteDraggedToTheRightEdgeDoesNotRunAwayWithTheRange)
{
    open();
    mouse->down (xAt (2.5), yAt (64));
    // One pixel inside the plot, at 4.995 s. The note moves by 2.495 s to 4.495, which snaps to
    // 4.5.
    const float edge = xAt (5.0) - 1.0f;
    for (int i = 1; i <= 10; ++i)
        mouse->drag (xAt (2.5) + (edge - xAt (2.5)) * (float) i / 10.0f, yAt (64));
    for (int i = 0; i < 10; ++i)   // the hand rests at the edge, the events keep coming
        mouse->drag (edge, yAt (64));
    EXPECT_DOUBLE_EQ (view->getViewLength(), 5.0);
    mouse->up (edge, yAt (64));

    EXPECT_TRUE (sameEvents (processor->takeEvents, { { 0.0, 0.5, 60 }, { 1.0, 1.5, 62 }, { 4.5, 5.5, 64 } }));
    // The new end, 5.5, plus the 2 s bar.
    EXPECT_DOUBLE_EQ (view->getViewLength(), 7.5);   // released, the range holds the note and a bar
}

// The target rows lie outside the view: yAt (69) is about -50 and yAt (55) about 262, so the pitch
// has to be worked out beyond the visible rows. After the release the range leaves two semitones
// beyond the outer notes: 69 + 2 = 71 and 55 - 2 = 53.
TEST_F (MelodyTakeEditor, ANoteDraggedOutOfTheRollWidensThePitchRangeOnRelease)
{
    struct Case { const char* name; int index, from, to; std::vector<EventSpec> after; int low, high; };
    const Case cases[] = {
        { "above the top row", 2, 64, 69, { { 0.0, 0.5, 60 }, { 1.0, 1.5, 62 }, { 2.0, 3.0, 69 } }, 58, 71 },
        { "below the bottom row", 0, 60, 55, { { 0.0, 0.5, 55 }, { 1.0, 1.5, 62 }, { 2.0, 3.0, 64 } }, 53, 66 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        open();
        // Pressing and releasing at the same x keeps the start time unchanged, and the centre
        // stays clear of the last 6 pixels, which would stretch the note.
        const float x = (float) view->getNoteBounds (c.index).getCentreX();
        mouse->down (x, yAt (c.from));
        mouse->drag (x, yAt (c.to));
        EXPECT_EQ (view->getLowPitch(), 58);   // not while the note is held
        EXPECT_EQ (view->getHighPitch(), 66);
        mouse->up (x, yAt (c.to));
        EXPECT_TRUE (sameEvents (processor->takeEvents, c.after));
        EXPECT_EQ (view->getLowPitch(), c.low);
        EXPECT_EQ (view->getHighPitch(), c.high);
    }
}

TEST_F (MelodyTakeEditor, WhereNotesOverlapTheOneDrawnLastIsTheOneTouched)
{
    open ({ { 0.0, 1.0, 60 }, { 0.5, 1.5, 60 }, { 2.0, 3.0, 64 } });
    // At 0.75 s both notes at pitch 60 are under the mouse. The later one in the list is drawn on
    // top, so it is the one muted.
    mouse->click (xAt (0.75), yAt (60), right);
    EXPECT_TRUE (sameEvents (processor->takeEvents, { { 0.0, 1.0, 60 }, { 0.5, 1.5, 60, 100, -1, true }, { 2.0, 3.0, 64 } }));
}

TEST_F (MelodyTakeEditor, AViewHiddenMidGestureEndsIt)
{
    // A page switch or a recording hides the view while the button is held: no button-up follows.
    open();
    // A JUCE component starts out invisible, and hiding it again would change nothing. It must be
    // shown first for the hiding below to count as a change.
    view->setVisible (true);
    mouse->down (xAt (0.25), yAt (60));
    mouse->drag (xAt (0.75), yAt (60));
    view->setVisible (false);
    EXPECT_FALSE (view->isGestureUnderWay());
    EXPECT_EQ (edits, 1);   // the move reaches the file
    EXPECT_TRUE (sameEvents (processor->takeEvents, { { 0.5, 1.0, 60 }, { 1.0, 1.5, 62 }, { 2.0, 3.0, 64 } }));
    EXPECT_TRUE (mouse->key ('z', ctrl));   // and undo works again
    EXPECT_TRUE (sameEvents (processor->takeEvents, threeNotes));

    view->setVisible (true);
    mouse->down (xAt (0.7), yAt (58));   // a selection
    // A selection drag has to end in the same way, although it has no edit to write.
    view->setVisible (false);
    EXPECT_FALSE (view->isGestureUnderWay());
}

TEST_F (MelodyTakeEditor, NoHighlightStaysOnANoteAfterItsDrag)
{
    open();
    // Renders again on each call and asks for the bounds afresh, because the note moves during the
    // drag. The pixel is on the top edge, where a highlight's outline would be.
    const auto redAtTopEdge = [this]
    {
        const auto r = view->getNoteBounds (0);
        return render (*view).getPixelAt ((int) r.getCentreX(), (int) r.getY()).getRed();
    };

    mouse->down (xAt (0.25), yAt (60));
    mouse->drag (xAt (0.75), yAt (60));
    EXPECT_GT (redAtTopEdge(), 150);   // white outline while held
    mouse->up (xAt (0.75), yAt (60));
    EXPECT_LT (redAtTopEdge(), 100);   // the note's own blue once released

    mouse->click (xAt (1.25), yAt (62));   // a click that changes nothing leaves no outline either
    const auto r = view->getNoteBounds (1);
    EXPECT_LT (render (*view).getPixelAt ((int) r.getCentreX(), (int) r.getY()).getRed(), 100);
}

// The suggested loop is the shortest stretch that repeats: one bar for the first take, two for the
// second. The tempo part of the footer comes first and appears only when a sung tempo is known.
TEST_F (MelodyTakeEditor, TheFooterTellsTheSungTempoAndTheSuggestedLoop)
{
    // Four bars of one repeated phrase, then two bars that differ from each other, repeated.
    std::vector<EventSpec> oneBar, twoBars;
    for (int bar = 0; bar < 4; ++bar)
        for (int i = 0; i < 4; ++i)
        {
            // Bars of 2 s with a note on each beat, the same 60, 62, 64, 66 each time.
            oneBar.push_back ({ bar * 2.0 + i * 0.5, bar * 2.0 + i * 0.5 + 0.4, 60 + i * 2 });
            // Even bars fall from 60 and odd bars from 72, so a bar matches the one two bars later
            // but not its neighbour.
            twoBars.push_back ({ bar * 2.0 + i * 0.5, bar * 2.0 + i * 0.5 + 0.4, (bar % 2 == 0 ? 60 : 72) - i });
        }

    processor->sungTempo = 97.26;
    open (oneBar);
    EXPECT_TRUE (view->getFooterText().startsWith ("Tempo chante : 97.3 BPM, recale sur 120.0   |   Glisser : selectionner"));
    ASSERT_TRUE (view->selectSuggestedLoop());
    EXPECT_EQ (view->getLoopBars(), 1);
    EXPECT_TRUE (view->getFooterText().endsWith ("|   Boucle suggeree : 1 mesure - glisser pour choisir une autre partie"));
    EXPECT_GE (view->selectionStart, 0.0);
    EXPECT_NEAR (view->selectionEnd - view->selectionStart, 2.0, 1e-9);

    // Zero stands for no sung tempo, so the exact comparison below has no tempo part in front.
    processor->sungTempo = 0.0;
    open (twoBars);
    ASSERT_TRUE (view->selectSuggestedLoop());
    EXPECT_EQ (view->getFooterText(), "Boucle suggeree : 2 mesures - glisser pour choisir une autre partie");
    // On this longer take the helpers no longer give 0.7 s and pitch 58; they just mark a spot on
    // the background.
    mouse->down (xAt (0.7), yAt (58));   // a new selection: the hint again
    EXPECT_TRUE (view->getFooterText().startsWith ("Glisser : selectionner"));
}

// The window is moved by drawing: a render with the loop playing outside the window puts the
// playhead at the left edge. That is why each position is followed by a render before it is
// checked.
TEST_F (MelodyTakeEditor, ZoomedInTheWindowFollowsTheLoopPlayheadAndTheScrollBar)
{
    open();
    auto* bar = dynamic_cast<juce::ScrollBar*> (view->getChildComponent (0));
    // An assertion rather than an expectation, since the pointer is used right after it.
    ASSERT_NE (bar, nullptr);
    render (*view);
    EXPECT_FALSE (bar->isVisible());   // the whole take in view

    // Four steps give 5 * 0.8^4 = 2.048 s, just above the one-bar limit. With the mouse on the
    // left edge the start stays at 0.
    for (int i = 0; i < 4; ++i)
        mouse->wheel (xAt (0.0), yAt (58), 0.2f, ctrl);   // about the left edge: 0 .. 2.048 s
    EXPECT_NEAR (view->viewWindow.visibleLength (0.0, 5.0), 2.048, 1e-9);

    processor->loopPosition.store (2.2);
    processor->loopPlaying.store (true);
    const auto image = render (*view);
    processor->loopPlaying.store (false);
    EXPECT_NEAR (view->viewWindow.visibleStart (0.0, 5.0), 2.2, 1e-9);   // the playhead went past: it is the left edge now
    // x = 6 is the plot's left edge, where the white playhead now stands.
    EXPECT_EQ (image.getPixelAt (6, 100), juce::Colours::white);
    EXPECT_TRUE (bar->isVisible());
    EXPECT_NEAR (bar->getCurrentRangeStart(), 2.2, 1e-9);
    EXPECT_NEAR (bar->getCurrentRangeSize(), 2.048, 1e-9);

    processor->loopPosition.store (0.3);   // the loop wrapped round, left of the window
    processor->loopPlaying.store (true);
    render (*view);
    processor->loopPlaying.store (false);
    EXPECT_NEAR (view->viewWindow.visibleStart (0.0, 5.0), 0.3, 1e-9);

    // Sent synchronously, so the view has heard of the new position before the next line. The loop
    // is stopped by now, so no playhead pulls the window back.
    bar->setCurrentRangeStart (1.0, juce::sendNotificationSync);   // the user drags the bar
    EXPECT_NEAR (view->viewWindow.visibleStart (0.0, 5.0), 1.0, 1e-9);
    EXPECT_NEAR (view->xToTime (xAt (0.0)), 1.0, 1e-9);
}

// tick() says whether to redraw, and remembers whether the loop was playing at the previous call.
// A redraw is due while it plays and on the first call after it stops, but not on the one after
// that.
TEST_F (MelodyTakeEditor, TheTimelinesAreRedrawnOnceMoreWhenTheLoopStops)
{
    TimelineArea timeline (*processor);
    EXPECT_FALSE (timeline.tick (false));
    EXPECT_TRUE (timeline.tick (true));
    EXPECT_TRUE (timeline.tick (true));
    EXPECT_TRUE (timeline.tick (false));   // the playhead is wiped
    EXPECT_FALSE (timeline.tick (false));
}

// The range is the outer notes plus two semitones either side, cut to 0 .. 127: a lone 126 gives
// 124 .. 127. With all 128 pitches a row is about 1.56 pixels high, so a small offset in the row
// arithmetic would push the top note out of the plot or read back as its neighbour.
TEST_F (MelodyTakeEditor, EveryPitchOfTheRangeHasItsRowInsideThePlotTheTopOneToo)
{
    const std::vector<std::vector<EventSpec>> takes {
        { { 0.0, 0.5, 60 }, { 1.0, 1.5, 127 } },   // the range 58 .. 127
        { { 0.0, 0.5, 0 }, { 1.0, 1.5, 127 } },    // the whole MIDI range
        { { 0.0, 0.5, 126 } },                     // 124 .. 127
        threeNotes,
    };
    for (const auto& take : takes)
    {
        open (take);
        // Placed after open(), so that a failure message shows the take that was loaded.
        SCOPED_TRACE (describe (processor->takeEvents));
        const auto plot = view->getPlotArea();
        for (int i = 0; i < (int) take.size(); ++i)
        {
            const auto r = view->getNoteBounds (i);
            EXPECT_GE (r.getY(), plot.getY());
            EXPECT_LE (r.getBottom(), plot.getBottom());
            EXPECT_EQ (view->yToPitch (r.getCentreY()), take[(size_t) i].note);   // a press on it grabs its pitch
        }
        // Half a pixel below the top edge is still inside the top row, even at its thinnest.
        EXPECT_EQ (view->yToPitch (plot.getY() + 0.5f), view->getHighPitch());     // a drag to the top reaches the top pitch
    }

    // Drawn: the note 127 fills its row at the plot's top.
    open ({ { 0.0, 0.5, 125 }, { 1.0, 1.5, 127 } });
    const auto image = render (*view);
    const auto r = view->getNoteBounds (1);
    const auto drawn = image.getPixelAt ((int) r.getCentreX(), (int) r.getCentreY());
    // At alpha 0.86 the panel shows through by 0.14, which shifts a channel by at most about 36
    // levels, within the 40 allowed.
    const auto near = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) <= 40; };   // velocity 100: alpha 0.86
    EXPECT_TRUE (near (drawn.getRed(), Palette::accent2.getRed()) && near (drawn.getGreen(), Palette::accent2.getGreen())
                 && near (drawn.getBlue(), Palette::accent2.getBlue())) << drawn.toDisplayString (true);
}
