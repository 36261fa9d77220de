// Every edit made in the take timelines of the window reaches the take's .mid file: the file
// is read back after each gesture by a strict reader (python3-mido) and compared with the
// events the take plays.

#include "tests/unit/TimelineTestSupport.h"
#include "ui/TalvikEditor.h"

namespace
{
    // Times count from the start of the file, not of the take, so fileHoldsTake shifts them before
    // it compares.
    struct FileNote { double start, end; int note, velocity; };

    /** The notes of a .mid file as python3-mido reads them, in seconds; empty when it cannot. */
    std::vector<FileNote> readWithMido (const juce::File& file)
    {
        // Iterating a mido file merges its tracks and gives each message's time as seconds since
        // the one before, so t is the running total. Open notes are keyed by note number alone,
        // whatever the channel, and a note_on with velocity 0 closes one just as note_off does. A
        // note still open at the end is not printed, so it shows up as a missing note.
        const char* script =
            "import sys, mido\n"
            "t = 0.0; on = {}; out = []\n"
            "for m in mido.MidiFile(sys.argv[1]):\n"
            "    t += m.time\n"
            "    if m.type == 'note_on' and m.velocity > 0: on[m.note] = (t, m.velocity)\n"
            "    elif m.type in ('note_on', 'note_off') and m.note in on:\n"
            "        s, v = on.pop(m.note); out.append((s, t, m.note, v))\n"
            "for s, e, n, v in sorted(out): print('%.6f %.6f %d %d' % (s, e, n, v))\n";
        juce::ChildProcess python;
        if (! python.start (juce::StringArray { "/usr/bin/python3", "-c", script, file.getFullPathName() }))
            return {};
        // Reading comes before waiting: it drains the pipe until the script closes it, where a
        // script blocked on a full pipe would never finish.
        const auto text = python.readAllProcessOutput();
        python.waitForProcessToFinish (20000);
        if (python.getExitCode() != 0)
            return {};

        std::vector<FileNote> notes;
        for (const auto& line : juce::StringArray::fromLines (text))
        {
            const auto f = juce::StringArray::fromTokens (line, " ", "");
            if (f.size() == 4)
                notes.push_back ({ f[0].getDoubleValue(), f[1].getDoubleValue(), f[2].getIntValue(), f[3].getIntValue() });
        }
        return notes;
    }

    /** The file holds exactly the events the take plays (kept and quantized), within a tick;
        the file's time starts at the first of them. */
    ::testing::AssertionResult fileHoldsTake (TalvikProcessor& p)
    {
        // Notes are paired by index, so the take's events are put in time order as the script's
        // output is.
        auto expected = p.quantizedKeptEvents();
        std::sort (expected.begin(), expected.end(), [] (const NoteEvent& a, const NoteEvent& b)
                   { return a.startSec != b.startSec ? a.startSec < b.startSec : a.note < b.note; });
        const auto actual = readWithMido (p.takeMidiFile);
        // With the first note dragged to 0.5 s, the file has it at 0.0 and origin is 0.5, so 0.0 +
        // 0.5 matches the take. The empty case is handled apart because front() needs an element.
        const double origin = expected.empty() ? 0.0 : expected.front().startSec;
        bool same = actual.size() == expected.size();
        for (size_t i = 0; same && i < actual.size(); ++i)
            same = std::abs (actual[i].start + origin - expected[i].startSec) < 0.001
                && std::abs (actual[i].end + origin - expected[i].endSec) < 0.001
                && actual[i].note == expected[i].note && actual[i].velocity == expected[i].velocity;
        if (same)
            return ::testing::AssertionSuccess();
        // File times are printed without the origin, so a matching pair can read 0.5 in the take
        // and 0 in the file.
        auto failure = ::testing::AssertionFailure() << "take " << describe (expected) << "\nfile ";
        for (const auto& n : actual)
            failure << "[" << n.start << "-" << n.end << " n" << n.note << " v" << n.velocity << "] ";
        return failure;
    }
}

// Adds an editor window and a file on disk to the fixture's processor. A test calls record first,
// since editor is null until then.
class TimelineFiles : public TimelineFixture
{
protected:
    /** A recorded take of that kind, written to its file and listed, in an open window. */
    void record (const std::vector<EventSpec>& events, bool beatbox)
    {
        setParameter ("engine", beatbox ? 1.0f : 0.0f);
        setTake (events);
        processor->takeMidiFile = juce::File();
        ASSERT_TRUE (processor->writeTakeMidi().existsAsFile());
        processor->addTake (beatbox);
        if (editor == nullptr)
            editor = std::make_unique<TalvikEditor> (*processor);
        editor->commands.refreshTakeList();
        editor->showCurrentTake();
    }

    void TearDown() override
    {
        // The window goes first: closing it can still write an unfinished edit to the take's file,
        // which has to happen before the files are deleted.
        editor.reset();
        for (const auto& take : processor->takes)
            take.midiFile.deleteFile();
    }

    std::unique_ptr<TalvikEditor> editor;
};

TEST_F (TimelineFiles, EveryMelodyEditRewritesTheTakeFile)
{
    record ({ { 0.0, 0.5, 60 }, { 1.0, 1.5, 62 }, { 2.0, 3.0, 64 } }, false);
    auto& view = editor->timeline.takeView;
    ASSERT_TRUE (view.isVisible());
    MouseDriver mouse (view);
    const auto x = [&] (double t) { return (float) view.timeToX (t); };
    const auto y = [&] (int index) { return view.getNoteBounds (index).getCentreY(); };
    ASSERT_TRUE (fileHoldsTake (*processor));

    mouse.dragFromTo (x (0.25), y (0), x (0.75), y (0));   // move by half a second
    EXPECT_DOUBLE_EQ (processor->takeEvents[0].startSec, 0.5);
    EXPECT_TRUE (fileHoldsTake (*processor));

    const auto r = view.getNoteBounds (2);
    mouse.dragFromTo (r.getRight() - 2.0f, r.getCentreY(), x (3.5), r.getCentreY());   // stretch the last note
    EXPECT_DOUBLE_EQ (processor->takeEvents[2].endSec, 3.5);
    EXPECT_TRUE (fileHoldsTake (*processor));

    // The last note ends at 3.5, so 3.9 is empty grid. The new note comes last in time, and
    // indices 0 and 1 still mean the same notes below.
    mouse.doubleClick (x (3.9), y (0));   // add a note
    EXPECT_EQ (processor->takeEvents.size(), 4u);
    EXPECT_TRUE (fileHoldsTake (*processor));

    mouse.click (x (1.25), y (1), MouseDriver::right);   // mute: out of the file
    EXPECT_TRUE (processor->takeEvents[1].muted);
    EXPECT_EQ (readWithMido (processor->takeMidiFile).size(), 3u);
    EXPECT_TRUE (fileHoldsTake (*processor));

    // The two turns form one edit that adds 13 to the velocity of 100, and leaving the view ends
    // it. They are also one undo step: a single undo below goes from 113 straight back to 100.
    mouse.wheel (x (0.75), y (0), 0.2f);   // velocity: the file follows when the wheel edit ends
    mouse.wheel (x (0.75), y (0), 0.2f);
    mouse.exit (0.0f, 0.0f);
    EXPECT_EQ (processor->takeEvents[0].velocity, 113);
    EXPECT_TRUE (fileHoldsTake (*processor));

    EXPECT_TRUE (mouse.key ('z', MouseDriver::ctrl));   // undo
    EXPECT_EQ (processor->takeEvents[0].velocity, 100);
    EXPECT_TRUE (fileHoldsTake (*processor));
    EXPECT_TRUE (mouse.key ('y', MouseDriver::ctrl));   // redo
    EXPECT_EQ (processor->takeEvents[0].velocity, 113);
    EXPECT_TRUE (fileHoldsTake (*processor));
}

TEST_F (TimelineFiles, EveryDrumEditRewritesTheTakeFile)
{
    record ({ { 0.0, 0.1, 36, 100, 0 }, { 0.5, 0.6, 38, 100, 1 }, { 1.0, 1.1, 42, 100, 2 }, { 1.5, 1.6, 36, 100, 0 } }, true);
    auto& view = editor->timeline.drumTakeView;
    ASSERT_TRUE (view.isVisible());
    MouseDriver mouse (view);
    const auto x = [&] (double t) { return (float) view.timeToX (t); };
    // Centre height of one of the six lanes, counted from the top: slot 3 lies at 3.5 / 6 of the
    // grid's height.
    const auto lane = [&] (int slot) { return view.getGridArea().getY() + view.getGridArea().getHeight() * ((float) slot + 0.5f) / 6.0f; };
    const auto on = [&] (int index) { return view.getHitBounds (index).getCentre(); };
    ASSERT_TRUE (fileHoldsTake (*processor));

    mouse.click (x (0.76), lane (3));   // add
    EXPECT_EQ (processor->takeEvents.size(), 5u);
    EXPECT_TRUE (fileHoldsTake (*processor));

    auto p = on (1);
    // The distance is that of 0.75 s, added to the press point, so it doesn't matter where in its
    // box the hit's time lies. The hit goes from 0.5 to 1.25, past the added one and the one at
    // 1.0, which makes it index 3.
    mouse.dragFromTo (p.x, p.y, p.x + (x (1.25) - x (0.5)), lane (4));   // move to another lane
    EXPECT_EQ (processor->takeEvents[3].slot, 4);
    EXPECT_TRUE (fileHoldsTake (*processor));

    p = on (0);
    mouse.click (p.x, p.y, MouseDriver::right);   // delete
    EXPECT_EQ (processor->takeEvents.size(), 4u);
    EXPECT_TRUE (fileHoldsTake (*processor));

    // The first hit is gone, so index 0 is now the one added near 0.76 and its position must be
    // asked for again.
    p = on (0);
    mouse.wheel (p.x, p.y, -0.2f);
    mouse.exit (0.0f, 0.0f);
    EXPECT_EQ (processor->takeEvents[0].velocity, 94);
    EXPECT_TRUE (fileHoldsTake (*processor));

    EXPECT_TRUE (mouse.key ('z', MouseDriver::ctrl));
    EXPECT_TRUE (mouse.key ('z', MouseDriver::ctrl));
    EXPECT_EQ (processor->takeEvents.size(), 5u);
    EXPECT_TRUE (fileHoldsTake (*processor));
}

TEST_F (TimelineFiles, AVelocityStillBeingTurnedReachesTheFileWhenTheWindowCloses)
{
    for (const bool beatbox : { false, true })
    {
        SCOPED_TRACE (beatbox ? "drum grid" : "piano roll");
        record ({ { 0.0, 0.1, 36, 100, 0 }, { 1.0, 1.5, 62, 100, beatbox ? 1 : -1 } }, beatbox);
        if (! beatbox)
            processor->takeEvents[0].slot = -1;   // two melody notes
        juce::Component& view = beatbox ? (juce::Component&) editor->timeline.drumTakeView : (juce::Component&) editor->timeline.takeView;
        const auto target = beatbox ? editor->timeline.drumTakeView.getHitBounds (1).getCentre()
                                    : editor->timeline.takeView.getNoteBounds (1).getCentre();
        // No exit follows, so the wheel edit is still open: the take already has 107 while the
        // file waits for the edit to end.
        MouseDriver (view).wheel (target.x, target.y, 0.2f);
        EXPECT_EQ (processor->takeEvents[1].velocity, 107);

        editor.reset();   // the host closes the window, the mouse still over the note
        const auto notes = readWithMido (processor->takeMidiFile);
        ASSERT_EQ (notes.size(), 2u);
        EXPECT_EQ (notes[1].velocity, 107);
    }
}

TEST_F (TimelineFiles, AVelocityStillBeingTurnedReachesItsOwnTakesFileWhenAnotherTakeIsChosen)
{
    record ({ { 0.0, 0.5, 60 }, { 1.0, 1.5, 62 } }, false);
    const auto firstFile = processor->takeMidiFile;
    record ({ { 0.0, 0.5, 64 } }, false);

    // The synchronous notification runs the list's handler before this call returns, so the new
    // take is in place on the next line.
    editor->toolbar.takeList.setSelectedItemIndex (0, juce::sendNotificationSync);   // back to the first take
    ASSERT_EQ (processor->currentTakeIndex, 0);
    auto& view = editor->timeline.takeView;
    const auto target = view.getNoteBounds (1).getCentre();
    MouseDriver (view).wheel (target.x, target.y, 0.2f);

    // The switch comes while the edit on take 0 is open. The velocity must go to that take's file
    // and to its entry in takes, not to the take that is now current.
    editor->toolbar.takeList.setSelectedItemIndex (1, juce::sendNotificationSync);   // by the keyboard, the mouse still there
    ASSERT_EQ (processor->currentTakeIndex, 1);
    const auto notes = readWithMido (firstFile);
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[1].velocity, 107);
    EXPECT_EQ (processor->takes[0].events[1].velocity, 107);
    EXPECT_EQ (readWithMido (processor->takeMidiFile)[0].velocity, 100);   // the other take untouched
}

TEST_F (TimelineFiles, ADragUnderWayEndsAsAButtonUpWouldWhenTheWindowCloses)
{
    for (const bool beatbox : { false, true })
    {
        SCOPED_TRACE (beatbox ? "drum grid" : "piano roll");
        // Two notes, or two hits of one lane; the first is dragged over the second's time.
        record ({ { 0.0, 0.5, beatbox ? 36 : 60, 100, beatbox ? 0 : -1 }, { 1.0, 1.5, beatbox ? 36 : 62, 100, beatbox ? 0 : -1 } }, beatbox);
        juce::Component& view = beatbox ? (juce::Component&) editor->timeline.drumTakeView : (juce::Component&) editor->timeline.takeView;
        const auto from = beatbox ? editor->timeline.drumTakeView.getHitBounds (0).getCentre()
                                  : editor->timeline.takeView.getNoteBounds (0).getCentre();
        // Despite its name, this gives the x position in pixels of a time; a difference of two
        // such positions is a distance to drag.
        const auto seconds = [&] (double t) { return (float) (beatbox ? editor->timeline.drumTakeView.timeToX (t)
                                                                      : editor->timeline.takeView.timeToX (t)); };
        MouseDriver mouse (view);
        mouse.down (from.x, from.y);
        mouse.drag (from.x + seconds (0.75) - seconds (0.0), from.y);   // no button-up: the host closes the window

        editor.reset();
        // The note moved to 0.75-1.25 would run into the one at 1.0, so its end is cut to 1.0.
        // Drum hits of one lane keep their places instead, each 0.1 s long although recorded with
        // 0.5.
        if (beatbox)
            EXPECT_TRUE (sameEvents (processor->takeEvents, { { 0.75, 0.85, 36, 100, 0 }, { 1.0, 1.1, 36, 100, 0 } }));
        else
            EXPECT_TRUE (sameEvents (processor->takeEvents, { { 0.75, 1.0, 60 }, { 1.0, 1.5, 62 } }));   // normalised
        // The whole drag is one undo step; setTake cleared the stack at the start of this pass.
        EXPECT_EQ (processor->undoStack.size(), 1u);
        EXPECT_TRUE (fileHoldsTake (*processor));
    }
}
