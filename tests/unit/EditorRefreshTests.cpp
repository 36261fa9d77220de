// The window's 33 ms refresh: live values, the capture queues drained while a take records,
// the clocks on REC and AUTO-REGLAGE, the timelines shown, and the processor's change messages.

#include "tests/unit/EditorFixture.h"
#include "tests/unit/TimelineTestSupport.h"
#include "tests/support/VoiceRendering.h"

// These tests stand in for the audio thread and the timer: they write values into the processor or
// push into its queues, call tick() for one refresh, then read the widgets' text, state and
// visibility. Actions that would leave the window, such as writing a file or starting a loop, are
// counted in the fixture's log. Those counters add up within a test, so later expectations depend
// on the steps before them. Some tests call a widget's callback or deliver a change message
// directly, so that no message loop has to run.
class EditorRefresh : public EditorFixture
{
protected:
    /** Moves the capture clock so that `seconds` have passed since it started. */
    void captureStartedAgo (double seconds)
    {
        // Called after the capture has started, so that the shifted start is the one the next tick
        // reads. Real time still runs on between this call and the tick, so the texts compared
        // must tolerate a few extra milliseconds.
        processor->frameRecorder.captureStartMs = juce::Time::getMillisecondCounterHiRes() - seconds * 1000.0;
    }
};

TEST_F (EditorRefresh, LiveValuesReachTheMeterAndTheRoll)
{
    open();
    auto& e = *editor;

    // The meter jumps up at once and falls by a factor of 0.85 per tick: 1.0 with a silent output
    // gives 0.85, and the next fall would give 0.7225, so an output of 0.9 wins and is shown as it
    // is.
    processor->outputLevel.store (1.0f);
    tick();
    EXPECT_FLOAT_EQ (e.timeline.levelMeter.level, 1.0f);
    processor->outputLevel.store (0.0f);
    tick();
    EXPECT_FLOAT_EQ (e.timeline.levelMeter.level, 0.85f);
    processor->outputLevel.store (0.9f);
    tick();
    EXPECT_FLOAT_EQ (e.timeline.levelMeter.level, 0.9f);

    // One roll column per tick: the note sent, and the voice drawn in the octave of the notes.
    setParameter ("octave", 1.0f);
    processor->sentNote.store (71);
    processor->currentPitch.store (59.3f);
    // Read before the tick, because the tick writes its values at this index and then moves on;
    // the second tick below therefore lands in column + 1. With the octave at 1, a voice at 59.3
    // is drawn 12 semitones higher, at 71.3.
    const int column = e.timeline.rollView.columnIndex;
    tick();
    EXPECT_EQ (e.timeline.rollView.sentNoteColumns[(size_t) column], 71);
    EXPECT_NEAR (e.timeline.rollView.pitchColumns[(size_t) column], 71.3f, 1e-4f);
    // A negative pitch means that no voice was found. It must reach the roll unchanged: adding the
    // octave to it would give 11, which would be drawn as a real pitch.
    processor->currentPitch.store (-1.0f);
    tick();
    EXPECT_FLOAT_EQ (e.timeline.rollView.pitchColumns[(size_t) (column + 1)], -1.0f);
}

TEST_F (EditorRefresh, ARecordingDrainsTheQueuesAndShowsItsClock)
{
    open();
    auto& e = *editor;

    processor->hitFifo.push ({ 0.5, 36, 100, 0 });   // queued before the take: thrown away
    e.commands.toggleRecording();
    EXPECT_TRUE (processor->frameRecorder.capturing.load());
    EXPECT_TRUE (processor->stampTakeStart.load());
    EXPECT_TRUE (processor->recordedHits.empty());
    EXPECT_EQ (e.header.recordButton.getButtonText(), "STOP");
    EXPECT_TRUE (e.header.recordButton.getToggleState());

    // Five frames and one hit wait in the queues, and a single tick must empty both. The hit's
    // note is 38, so finding it alone also shows that the 36 queued before the take did not arrive
    // late.
    for (int i = 0; i < 5; ++i)
        processor->frameRecorder.push ({ 0.01 * i, 220.0f, 0.9f, -20.0f });
    processor->hitFifo.push ({ 1.0, 38, 90, 1 });
    captureStartedAgo (12.34);
    tick();
    EXPECT_EQ (processor->frameRecorder.frames.size(), 5u);
    ASSERT_EQ (processor->recordedHits.size(), 1u);
    EXPECT_EQ (processor->recordedHits[0].note, 38);
    EXPECT_EQ (e.header.recordButton.getButtonText(), "STOP (12.3s)");
}

TEST_F (EditorRefresh, TheCalibrationCountsDownAndStopsItselfAtTenSeconds)
{
    open();
    auto& e = *editor;
    // A calibration fills the same frame recorder as a take, so this flag is what tells the
    // refresh which of the two buttons carries the clock.
    processor->calibrating.store (true);
    processor->frameRecorder.startCapture();

    // `stops` is the total number of calibration calls logged so far, not the number made in that
    // step.
    struct Case { double seconds; const char* text; int stops; };
    // Two seconds of silence are followed by eight of singing, and the time left is rounded up: at
    // 1.5 s, 0.5 s of silence remains and reads 1 s; at 2.0 s the singing starts with 8 s. At 10.0
    // s nothing is left, yet the text still reads 1 s while the calibration is stopped.
    const Case cases[] = {
        { 0.05, "SILENCE... 2 s", 0 }, { 1.5, "SILENCE... 1 s", 0 }, { 2.0, "CHANTE... 8 s", 0 },
        { 9.5, "CHANTE... 1 s", 0 },   { 10.0, "CHANTE... 1 s", 1 },
    };
    // The cases run in order of time on one window and one capture, so the log and the recorded
    // frames carry over from each case to the next.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.seconds);
        captureStartedAgo (c.seconds);
        processor->frameRecorder.push ({ c.seconds, 200.0f, 0.9f, -30.0f });
        tick();
        EXPECT_EQ (e.melodyPage.autoCalibrationButton.getButtonText(), c.text);
        EXPECT_EQ (log.calibrationCalls, c.stops);
        EXPECT_EQ (e.header.recordButton.getButtonText(), "REC .mid");   // a calibration is no take
    }
    // One frame was pushed per case and all five are kept, including the one drained by the tick
    // that ended the calibration.
    EXPECT_EQ (processor->frameRecorder.frames.size(), 5u);
}

TEST_F (EditorRefresh, PlayStateAndTempoEnablementFollowTheProcessor)
{
    open();
    auto& e = *editor;
    // The flag is set in the processor without going through the button, so the button can learn
    // of it from the refresh alone.
    processor->loopPlaying.store (true);
    tick();
    EXPECT_EQ (e.toolbar.playButton.getButtonText(), "STOP");
    EXPECT_TRUE (e.toolbar.playButton.getToggleState());
    processor->loopPlaying.store (false);
    tick();
    EXPECT_EQ (e.toolbar.playButton.getButtonText(), "LIRE");
    EXPECT_FALSE (e.toolbar.playButton.getToggleState());

    setParameter ("bpmSync", 1.0f);
    tick();
    EXPECT_FALSE (e.toolbar.tempoSlider.isEnabled());
    setParameter ("bpmSync", 0.0f);
    tick();
    EXPECT_TRUE (e.toolbar.tempoSlider.isEnabled());

    // The tempo reads as a whole number of beats per minute.
    setParameter ("bpm", 120.0f);
    // No tick is needed here: the slider already holds the new tempo when setParameter returns.
    EXPECT_EQ (e.toolbar.tempoSlider.getTextFromValue (e.toolbar.tempoSlider.getValue()), "120 BPM");
}

TEST_F (EditorRefresh, TheTimelineShownDependsOnPageTakeAndRecording)
{
    // The two events differ in kind by their fifth value: -1 marks a sung note, while 0 or more is
    // the slot of a beatbox hit.
    const NoteEvent melodyNote { 0.0, 0.5, 60, 100, -1, false };
    const NoteEvent hit { 0.0, 0.1, 36, 100, 0, false };

    struct Case { const char* name; int page; std::vector<NoteEvent> events; bool recording;
                  bool roll, melody, drum, playable; };
    // One timeline is visible in each case. A running take always brings the roll. Otherwise the
    // melody page needs a melody take to leave the roll, whereas the beatbox page shows its drum
    // view even for a melody take, but with playback disabled. Playing and suggesting a loop need
    // a take of the page's own kind and no recording.
    const Case cases[] = {
        { "melody page, melody take", 0, { melodyNote }, false, false, true, false, true },
        { "melody page, no take", 0, {}, false, true, false, false, false },
        { "melody page, beatbox take", 0, { hit }, false, true, false, false, false },
        { "beatbox page, beatbox take", 1, { hit }, false, false, false, true, true },
        { "beatbox page, melody take", 1, { melodyNote }, false, false, false, true, false },
        { "info page", 2, { melodyNote }, false, true, false, false, false },
        { "recording on the melody page", 0, { melodyNote }, true, true, false, false, false },
        { "recording on the beatbox page", 1, { hit }, true, true, false, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        open (c.page == 1);
        auto& e = *editor;
        processor->takeEvents = c.events;
        e.setPage (c.page);
        if (c.recording)
            e.commands.toggleRecording();
        // The events were put into the processor directly, which tells the window nothing, so the
        // visibility is worked out again by hand.
        e.updateTimelineVisibility();

        EXPECT_EQ (e.timeline.rollView.isVisible(), c.roll);
        EXPECT_EQ (e.timeline.takeView.isVisible(), c.melody);
        EXPECT_EQ (e.timeline.drumTakeView.isVisible(), c.drum);
        EXPECT_EQ (e.toolbar.playButton.isEnabled(), c.playable);
        EXPECT_EQ (e.toolbar.suggestLoopButton.isEnabled(), c.playable);
        // No case makes a selection, so export stays disabled even where the take can be played.
        EXPECT_FALSE (e.toolbar.exportSelectionButton.isEnabled());
        // The window is destroyed before the next case opens its own; `e` refers to it and must
        // not be used after this.
        editor.reset();
    }
}

TEST_F (EditorRefresh, ASelectionEnablesExportUnlessATakeRecords)
{
    open (true);
    auto& e = *editor;
    processor->takeEvents = { { 0.0, 0.1, 36, 100, 0, false } };
    e.updateTimelineVisibility();
    // Writing the two bounds notifies nobody, so the view's callback has to be called as well for
    // the toolbar to follow.
    e.timeline.drumTakeView.selectionStart = 0.5;
    e.timeline.drumTakeView.selectionEnd = 1.5;
    e.timeline.drumTakeView.onSelectionChanged();
    EXPECT_TRUE (e.toolbar.exportSelectionButton.isEnabled());

    // A click on the ruler leaves a selection of nothing; a drag on it selects again.
    MouseDriver mouse (e.timeline.drumTakeView);
    mouse.click (300.0f, 12.0f);
    EXPECT_FALSE (e.toolbar.exportSelectionButton.isEnabled());
    mouse.dragFromTo (300.0f, 12.0f, 600.0f, 12.0f);
    EXPECT_TRUE (e.toolbar.exportSelectionButton.isEnabled());

    // The selection made by the drag is still there; the recording alone disables the export.
    e.commands.toggleRecording();
    EXPECT_FALSE (e.toolbar.exportSelectionButton.isEnabled());

    // Edits reported while a take records write nothing.
    e.beatboxPage.beatSlots[2]->onChanged();
    EXPECT_EQ (log.writeCalls, 0);
}

TEST_F (EditorRefresh, AnEditRewritesTheFileAndRebuildsALoopThatPlays)
{
    open();
    auto& e = *editor;
    // The logged write hands this file back to the editor, which must offer it for dragging. The
    // loop is stopped at this point, so the first edit writes once and rebuilds nothing.
    log.writeResult = makeFile ("take.mid");
    e.timeline.takeView.onEdited();
    EXPECT_EQ (log.writeCalls, 1);
    EXPECT_EQ (log.rebuildCalls, 0);
    EXPECT_EQ (e.header.dragZone.file, log.writeResult);

    processor->loopPlaying.store (true);
    log.writeResult = juce::File();   // the last kept note was removed: the file is gone
    e.timeline.takeView.onEdited();
    EXPECT_EQ (log.rebuildCalls, 1);
    EXPECT_FALSE (e.header.dragZone.hasFile());
    EXPECT_EQ (e.header.dragZone.getShownText(), "Le .mid apparaitra ici");
}

TEST_F (EditorRefresh, ARestoredStateRefreshesTheTakeListOnce)
{
    open();
    auto& e = *editor;
    Take beat;
    beat.isBeatbox = true;
    beat.midiFile = makeFile ("beat.mid");
    processor->takes = { Take(), beat };
    processor->currentTakeIndex = 1;
    processor->takeMidiFile = beat.midiFile;
    // The flag is raised last, once the takes, the index and the file agree, because the change
    // message reads them all when it finds the flag up.
    processor->takeRestored.store (true);

    TalvikEditorTestAccess::changeMessage (e);
    EXPECT_FALSE (processor->takeRestored.load());
    // The list holds one entry more than there are takes: two takes give three items.
    EXPECT_EQ (e.toolbar.takeList.getNumItems(), 3);
    EXPECT_EQ (e.toolbar.takeList.getText(), "Prise 2 (beatbox)");
    EXPECT_EQ (e.getPage(), 1);                       // the page of the take's kind
    EXPECT_EQ (e.header.dragZone.file, beat.midiFile);

    // The flag is down now, so a further change message must leave the list alone: it keeps its
    // three items although the processor holds three takes.
    processor->takes.push_back (Take());
    TalvikEditorTestAccess::changeMessage (e);
    EXPECT_EQ (e.toolbar.takeList.getNumItems(), 3);
}

TEST_F (EditorRefresh, AWindowOpenedOnARestoredBeatTakeShowsItsPageOnceThenStaysWhereTheUserGoes)
{
    // A project saved on the melody page whose current take is a beat.
    juce::MemoryBlock project;
    {
        // This processor only serves to produce the saved state; its scope ends before the one
        // under test is created.
        TalvikProcessor saved (std::make_unique<RecordingMidiBackend>());
        saved.setParameterValue ("engine", 0);
        saved.takeEvents = { { 0.5, 0.6, 36, 100, 0, false }, { 1.0, 1.1, 38, 100, 1, false } };
        saved.takeLength = 2.0;
        saved.getStateInformation (project);
    }
    processor = std::make_unique<TalvikProcessor> (std::make_unique<RecordingMidiBackend>());
    processor->setStateInformation (project.getData(), (int) project.getSize());
    // The window is built by hand because the state must be restored before it exists. No change
    // message is sent before the checks, so the constructor itself has to honour the restored
    // take, choose its page and lower the flag.
    editor = std::make_unique<TalvikEditor> (*processor);
    editor->setDialogs (std::make_unique<RecordingDialogs>());
    connectActions();

    EXPECT_EQ (editor->getPage(), 1);
    EXPECT_TRUE (editor->timeline.drumTakeView.isVisible());
    EXPECT_FALSE (processor->takeRestored.load());

    // The user goes to MELODIE, then loads or removes an instrument: its change messages leave the page alone.
    editor->header.onPageRequested (0);
    for (int i = 0; i < 2; ++i)
        TalvikEditorTestAccess::changeMessage (*editor);
    EXPECT_EQ (editor->getPage(), 0);
}

TEST_F (EditorRefresh, ThePlayShortcutWorksOnEveryPageButNotWhileATakeRecords)
{
    open();
    auto& e = *editor;
    log.kept = { { 0.0, 1.0, 60, 100, -1, false } };
    const auto playKey = processor->shortcuts.playKey;

    for (int page : { 0, 2 })
    {
        e.setPage (page);
        EXPECT_TRUE (e.keyPressed (playKey));
    }
    EXPECT_EQ (log.loopRegions.size(), 2u);
    // A key that is not a shortcut must return false, which in JUCE lets it travel on to the
    // parent components.
    EXPECT_FALSE (e.keyPressed (juce::KeyPress ('k', juce::ModifierKeys::ctrlModifier, 0)));

    e.setPage (0);
    e.commands.toggleRecording();
    e.keyPressed (playKey);
    // Still the two regions logged before the recording: the key press during the take asked for
    // no loop.
    EXPECT_EQ (log.loopRegions.size(), 2u);
    EXPECT_FALSE (processor->loopPlaying.load());
}

TEST_F (EditorRefresh, TheLiveViewsAskForAPaintOnlyWhenWhatTheyShowChanges)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    juce::String error;
    // The second note ends at 0.7 + 0.5 = 1.2 s, which is where the measured stretch below stops.
    // A failed rendering gives an empty buffer, and the test is skipped with its reason.
    const auto voice = renderVoiceOohs ({ { 60, 0.1, 0.5 }, { 64, 0.7, 0.5 } }, rate, error);
    if (voice.getNumSamples() == 0)
        GTEST_SKIP() << error;

    open();
    auto& e = *editor;
    processor->prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const auto play = [&] (const juce::AudioBuffer<float>* source, int start)
    {
        // The block is filled again for every call because processBlock overwrites it with its
        // output. The voice's first channel feeds both inputs, and a null source means silence.
        for (int c = 0; c < 2; ++c)
            if (source != nullptr)
                block.copyFrom (c, 0, *source, 0, start, blockSize);
            else
                block.clear (c, 0, blockSize);
        midi.clear();
        processor->processBlock (block, midi);
    };

    // Live values that stay as they are: once the roll's history is all alike, nothing at all.
    const auto settle = [&]
    {
        for (int i = 0; i < 200; ++i)   // about 2 s of silence: the synthesiser's tail dies away
        {
            play (nullptr, 0);
            tick();
        }
        // Each tick adds one column, so this many ticks replace every column that still shows the
        // earlier sound.
        for (int i = 0; i < RollView::columns; ++i)
            tick();
    };
    // Each of these calls updates its view and returns whether it has to be painted again. The
    // meter is given the level that its own fall of 0.85 would produce, which at rest must not
    // change the picture.
    const auto nothingToRepaint = [&]
    {
        EXPECT_FALSE (e.melodyPage.scopeView.refresh());
        EXPECT_FALSE (e.melodyPage.noteView.refresh());
        EXPECT_FALSE (e.timeline.rollView.pushColumn());
        EXPECT_FALSE (e.timeline.levelMeter.setLevel (e.timeline.levelMeter.level * 0.85f));
    };
    settle();
    nothingToRepaint();

    // A sung note changes every view; the scope and the roll move with every block after it.
    int scopeChanges = 0, dialChanges = 0, rollChanges = 0, meterChanges = 0, ticks = 0;
    const int sungFrom = (int) (0.1 * rate), sungTo = juce::jmin (voice.getNumSamples(), (int) (1.2 * rate));
    // The views are updated here without tick(), which would use up the changes and hide the
    // returned values. One step is 4 x 512 = 2048 samples, about 43 ms, and from 4800 to 57600
    // there is room for 25 of them. The condition keeps the last step inside the voice, so no
    // block reads past its end.
    for (int done = sungFrom; done + 4 * blockSize <= sungTo; done += 4 * blockSize, ++ticks)
    {
        for (int b = 0; b < 4; ++b)
            play (&voice, done + b * blockSize);
        scopeChanges += e.melodyPage.scopeView.refresh() ? 1 : 0;
        dialChanges += e.melodyPage.noteView.refresh() ? 1 : 0;
        rollChanges += e.timeline.rollView.pushColumn() ? 1 : 0;
        meterChanges += e.timeline.levelMeter.setLevel (juce::jmax (e.timeline.levelMeter.level * 0.85f,
                                                                   processor->outputLevel.load())) ? 1 : 0;
    }
    // Integer division: for 25 steps the scope must have changed at least 18 times.
    EXPECT_GE (scopeChanges, ticks * 3 / 4);
    EXPECT_GE (dialChanges, 4);        // the notes and the voice's pitch
    EXPECT_EQ (rollChanges, ticks);
    EXPECT_GE (meterChanges, 4);

    settle();
    nothingToRepaint();
}
