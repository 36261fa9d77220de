// The take commands of the window: REC / STOP, SAUVER, exports, LIRE, the take list, import
// by dialog and by dropping a file, and the loop suggestion.

#include "tests/unit/EditorFixture.h"
#include "engine/state/UserFolders.h"
#include "tests/support/TestSystem.h"

class TakeToolbar : public EditorFixture
{
protected:
    using Icon = EditorDialogs::Icon;

    // Expects exactly one message since the last clear, so a test with several steps empties
    // dialogs->messages between them. An empty text leaves the wording unchecked. The ASSERT
    // leaves this helper, not the calling test.
    void expectOneMessage (Icon icon, const juce::String& title, const juce::String& text = {})
    {
        ASSERT_EQ (dialogs->messages.size(), 1u);
        EXPECT_EQ (dialogs->messages[0].icon, icon);
        EXPECT_EQ (dialogs->messages[0].title, title);
        if (text.isNotEmpty())
        {
            EXPECT_EQ (dialogs->messages[0].text, text);
        }
    }

    static Take makeTake (bool beatbox, double bpm, const juce::File& file)
    {
        Take t;
        t.isBeatbox = beatbox;
        t.bpm = bpm;
        t.length = 4.0;
        t.midiFile = file;
        // Field order is start, end, note, velocity, slot, muted. Slot -1 makes the event a melody
        // note, and slot 0 a hit of the first drum sound.
        t.events = { { 0.25, 0.5, beatbox ? 36 : 64, 100, beatbox ? 0 : -1, false } };
        return t;
    }
};

TEST_F (TakeToolbar, StopShowsTheNewTakeAndOffersItsFile)
{
    open();
    auto& e = *editor;
    log.finishResult = makeFile ("Lumvo_take.mid");
    e.commands.toggleRecording();
    // The logged finish action does not analyse anything, so the take it would have produced is
    // put in the processor by hand before the second toggle stops the recording.
    processor->takes = { makeTake (false, 120.0, log.finishResult) };
    processor->currentTakeIndex = 0;
    e.commands.toggleRecording();

    EXPECT_EQ (log.finishCalls, 1);
    EXPECT_FALSE (processor->frameRecorder.capturing.load());
    EXPECT_EQ (processor->takeMidiFile, log.finishResult);
    EXPECT_EQ (e.header.dragZone.getShownText(), "Glisser Lumvo_take.mid vers le DAW");
    EXPECT_EQ (e.header.recordButton.getButtonText(), "REC .mid");
    EXPECT_FALSE (e.header.recordButton.getToggleState());
    EXPECT_EQ (e.toolbar.takeList.getText(), "Prise 1 (melodie)");
    EXPECT_TRUE (dialogs->messages.empty());
}

TEST_F (TakeToolbar, AStopWithoutNotesOrWithAWriteErrorKeepsTheOldTakeAndSaysWhy)
{
    // An empty error means that nothing was heard; a filled one is shown word for word under a
    // warning. newTakeKept separates a take that was lost from one that exists without its file.
    struct Case { const char* name; juce::String error; Icon icon; const char* title; bool newTakeKept; };
    const Case cases[] = {
        { "nothing heard", {}, Icon::info, "Rien a enregistrer", false },
        { "the .mid could not be written", "Impossible d'ecrire le fichier .mid (disque plein ?).", Icon::warning,
          "Enregistrement impossible", false },
        { "the take was kept without its .mid", "Impossible d'ecrire le fichier .mid (disque plein ?).", Icon::warning,
          "Enregistrement impossible", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        open();
        auto& e = *editor;
        const auto previous = makeFile ("previous.mid");
        // An earlier take is current and its file is on offer, so the checks below can tell
        // whether a failed stop left both in place.
        processor->takeMidiFile = previous;
        e.header.dragZone.setFile (previous);
        processor->takes = { makeTake (false, 120.0, previous) };
        processor->currentTakeIndex = 0;
        log.finishError = c.error;
        // Clears the callback of the previous row, which would otherwise add a take in a row that
        // expects none.
        log.onFinish = nullptr;
        // Plays the part of a finish that keeps the take but cannot write it: the take becomes
        // current with no file, and the error is still reported.
        if (c.newTakeKept)
            log.onFinish = [this]
            {
                processor->takes.push_back (makeTake (false, 100.0, {}));
                processor->currentTakeIndex = 1;
                processor->takeMidiFile = juce::File();
            };

        e.commands.toggleRecording();
        e.commands.toggleRecording();
        expectOneMessage (c.icon, c.title, c.error.isNotEmpty() ? c.error
                                                                : juce::String ("Aucune note detectee pendant cet enregistrement."));
        EXPECT_FALSE (processor->frameRecorder.capturing.load());
        if (c.newTakeKept)
        {
            // The new take is shown and listed; the previous take's file is no longer offered.
            EXPECT_EQ (e.toolbar.takeList.getText(), "Prise 2 (melodie)");
            EXPECT_EQ (e.header.dragZone.getShownText(), "Le .mid apparaitra ici");
        }
        else
        {
            // The processor's file, the drag zone and the list must agree on the old take; one
            // left behind would let the user drag a file other than the take shown.
            EXPECT_EQ (processor->takeMidiFile, previous);
            EXPECT_EQ (e.header.dragZone.file, previous);
            EXPECT_EQ (e.toolbar.takeList.getText(), "Prise 1 (melodie)");
        }
        editor.reset();
    }
}

TEST_F (TakeToolbar, RecIsIgnoredDuringACalibrationAndStopsALoopFirst)
{
    open();
    auto& e = *editor;
    // The flag is raised by hand, as no calibration really runs. The toggle must have no effect
    // until it is lowered again.
    processor->calibrating.store (true);
    e.commands.toggleRecording();
    EXPECT_FALSE (processor->frameRecorder.capturing.load());
    processor->calibrating.store (false);

    processor->loopPlaying.store (true);
    e.commands.toggleRecording();
    EXPECT_FALSE (processor->loopPlaying.load());
    // Clearing the playing flag does not by itself end notes that already sound, so the stop must
    // also request that they be released.
    EXPECT_TRUE (processor->allNotesOffRequest.load());
    EXPECT_TRUE (e.isRecordingTake());
}

TEST_F (TakeToolbar, SaveAsWritesAMidFileUnderTheNameChosen)
{
    struct Case { const char* chosen; const char* written; };
    // A missing or different extension becomes .mid, while one that already is .mid in any case
    // stays as typed, so TAKE.MID is not renamed.
    const Case cases[] = { { "take", "take.mid" }, { "take.txt", "take.mid" }, { "TAKE.MID", "TAKE.MID" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chosen);
        open();
        processor->takeMidiFile = makeFile ("source.mid", "the take");
        const auto target = folder.getChildFile ("out").getChildFile (c.chosen);
        // The folder is emptied for each row, since the file count at the end would otherwise
        // include what the row before wrote.
        target.getParentDirectory().deleteRecursively();
        target.getParentDirectory().createDirectory();
        dialogs->chooserAnswer = target;

        editor->header.saveButton.onClick();
        ASSERT_EQ (dialogs->choosers.size(), 1u);
        const auto& request = dialogs->choosers[0];
        EXPECT_EQ (request.title, "Enregistrer le .mid sous...");
        EXPECT_EQ (request.patterns, "*.mid");
        EXPECT_EQ (request.initial, processor->takeMidiFile);
        // Save mode with the overwrite warning, and files shown so that a name can be picked.
        EXPECT_EQ (request.flags, juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                      | juce::FileBrowserComponent::warnAboutOverwriting);

        const auto written = target.getParentDirectory().getChildFile (c.written);
        EXPECT_EQ (written.loadFileAsString(), "the take");
        // Exactly one file shows that nothing was also written under the name as typed, such as
        // take.txt beside take.mid.
        EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1);
        editor.reset();
    }
}

TEST_F (TakeToolbar, SaveAsAsksBeforeReplacingTheFileThatIsReallyWritten)
{
    open();
    processor->takeMidiFile = makeFile ("source.mid", "new take");
    const auto existing = makeFile ("song.mid", "older work");
    dialogs->chooserAnswer = folder.getChildFile ("song");   // the dialog checked "song", not "song.mid"

    // The refusal comes first, while the older content is still there to be compared. The question
    // count is never cleared, so it reads 1, then 2, and must stay at 2 for the last save.
    dialogs->confirmAnswer = false;
    editor->header.saveButton.onClick();
    ASSERT_EQ (dialogs->questions.size(), 1u);
    EXPECT_EQ (existing.loadFileAsString(), "older work");

    dialogs->confirmAnswer = true;
    editor->header.saveButton.onClick();
    EXPECT_EQ (dialogs->questions.size(), 2u);
    EXPECT_EQ (existing.loadFileAsString(), "new take");

    // A name that the dialog itself checked is not asked about again.
    dialogs->chooserAnswer = existing;
    editor->header.saveButton.onClick();
    EXPECT_EQ (dialogs->questions.size(), 2u);
}

TEST_F (TakeToolbar, AFailedCopyToTheChosenPlaceIsReportedAndTheExportedFileStays)
{
    struct Case { const char* name; bool selection; const char* chosen; const char* reason; };
    // The chosen names cover the two obstacles built below: a parent folder that does not exist
    // and a folder standing where the file should go. "gone/part" also shows that the selection
    // export adds the extension.
    const Case cases[] = {
        { "SAUVER into a folder that is gone", false, "gone/take.mid", "le dossier " },
        { "SAUVER over a folder of that name", false, "taken.mid", "un dossier porte deja ce nom" },
        { "selection into a folder that is gone", true, "gone/part", "le dossier " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        open (true);
        auto& e = *editor;
        // Both obstacles are set up again for each row, whichever one the row uses.
        folder.getChildFile ("gone").deleteRecursively();
        folder.getChildFile ("taken.mid").createDirectory();
        const auto source = makeFile ("Lumvo_take.mid", "the take");
        const auto chosen = folder.getChildFile (c.chosen);
        dialogs->chooserAnswer = chosen;

        // The two buttons find their source differently: the selection export gets its file from
        // the logged action and needs a selection in the view, while SAUVER copies the current
        // take's file.
        if (c.selection)
        {
            log.selectionResult = source;
            e.timeline.drumTakeView.selectionStart = 1.0;
            e.timeline.drumTakeView.selectionEnd = 2.0;
            e.toolbar.exportSelectionButton.onClick();
        }
        else
        {
            processor->takeMidiFile = source;
            e.header.saveButton.onClick();
        }

        ASSERT_EQ (dialogs->messages.size(), 1u);
        const auto& box = dialogs->messages[0];
        EXPECT_EQ (box.icon, Icon::warning);
        EXPECT_EQ (box.title, "Copie impossible");
        // The path in the message carries the .mid extension, so the user reads the name that was
        // really tried, not the one typed.
        EXPECT_TRUE (box.text.startsWith ("Le fichier n'a pas pu etre enregistre sous "
                                          + chosen.withFileExtension ("mid").getFullPathName() + " : " + c.reason))
            << box.text;
        EXPECT_TRUE (box.text.endsWith ("Il reste dans " + source.getFullPathName() + ".")) << box.text;
        EXPECT_EQ (source.loadFileAsString(), "the take");
        // existsAsFile is false for a folder too, so this also holds in the row where a folder
        // named taken.mid is still there.
        EXPECT_FALSE (chosen.withFileExtension ("mid").existsAsFile());
        editor.reset();
    }
}

TEST_F (TakeToolbar, SaveAndExportsWithoutAnythingToWriteSaySo)
{
    open (true);
    auto& e = *editor;
    e.header.saveButton.onClick();
    expectOneMessage (Icon::info, "Aucun fichier", "Enregistre d'abord une prise avec REC .mid.");

    // Emptied before the next step because expectOneMessage counts what has gathered so far.
    dialogs->messages.clear();
    e.header.exportWavButton.onClick();
    expectOneMessage (Icon::info, "Rien a exporter",
                      "Enregistre d'abord une prise (REC puis STOP), ou elargis la selection.");
    ASSERT_EQ (log.wavExports.size(), 1u);
    // Without a selection the range sent is 0.0 to -1.0. An end before the start stands for no
    // selection, so the export action is still called and it is the one that finds nothing to
    // render.
    EXPECT_EQ (log.wavExports[0], std::make_pair (0.0, -1.0));

    dialogs->messages.clear();
    e.toolbar.exportSelectionButton.onClick();   // no selection: nothing at all
    EXPECT_TRUE (dialogs->messages.empty());
    EXPECT_TRUE (log.selectionExports.empty());

    // With a selection the action is called, and its empty answer, not a check in the toolbar,
    // leads to the message.
    e.timeline.drumTakeView.selectionStart = 1.0;
    e.timeline.drumTakeView.selectionEnd = 3.0;
    e.toolbar.exportSelectionButton.onClick();
    expectOneMessage (Icon::info, "Rien a exporter", "Aucune note dans la partie selectionnee.");
    EXPECT_EQ (log.selectionExports[0], std::make_pair (1.0, 3.0));
}

TEST_F (TakeToolbar, ACopyThatFailsMidwayKeepsTheFileAlreadyAtTheChosenPlace)
{
    // A file-size limit makes every write past 4 KB fail, as a full disk would, halfway through
    // the copy of a larger take: the older file the user chose to replace must still be there.
    open (true);
    auto& e = *editor;
    // 4000 times 5 characters is 20000 bytes, well past the 4096 allowed, so the copy starts and
    // then fails. Both files are made before the limit is set.
    const auto source = makeFile ("Lumvo_take.mid", juce::String::repeatedString ("take ", 4000));
    const auto chosen = makeFile ("mine.mid", "the older file");
    processor->takeMidiFile = source;
    dialogs->chooserAnswer = chosen;

    if (! TestSystem::limitFileSize (4096))
        GTEST_SKIP() << "this system has no file-size limit to stand for a full disk";
    e.header.saveButton.onClick();
    // Lifted before any result is checked: an ASSERT that failed earlier would leave the test with
    // the limit still in force for whatever is written next.
    ASSERT_TRUE (TestSystem::limitFileSize (-1));

    ASSERT_EQ (dialogs->messages.size(), 1u) << chosen.getSize() << " " << source.getSize();
    EXPECT_EQ (dialogs->messages[0].title, "Copie impossible");
    EXPECT_EQ (chosen.loadFileAsString(), "the older file");
    // The two files are the source and the older target. The trailing star in the pattern also
    // catches a temporary copy whose name continues after .mid.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.mid*").size(), 2) // no copy left beside it
        << folder.findChildFiles (juce::File::findFiles, false).size();

    // Without the limit the same save replaces it.
    dialogs->messages.clear();
    e.header.saveButton.onClick();
    EXPECT_TRUE (dialogs->messages.empty());
    EXPECT_EQ (chosen.loadFileAsString(), source.loadFileAsString());
}

TEST_F (TakeToolbar, AWavExportThatFailsSaysWhyNotThatThereWasNothing)
{
    // Through the processor's own export: a take to render, but no export folder can be made
    // (a file stands where it goes), so the user must learn the write failed.
    open (true);
    auto& e = *editor;
    // Replaces the logged actions with the real ones, so the error text comes from the actual
    // export and not from an answer set here.
    e.actions = connectEditorActions (*processor);
    processor->takeEvents = { NoteEvent { 0.0, 0.1, 36, 100, 0, false } };
    const auto exportFolder = getDocumentsFolder();
    exportFolder.deleteRecursively(); // an earlier test of this process may have exported there
    // The parent must exist, or the plain file that blocks the export folder could not be written.
    exportFolder.getParentDirectory().createDirectory();
    ASSERT_TRUE (exportFolder.replaceWithText ("not a folder"));

    e.header.exportWavButton.onClick();
    ASSERT_EQ (dialogs->messages.size(), 1u);
    EXPECT_EQ (dialogs->messages[0].icon, Icon::warning);
    EXPECT_EQ (dialogs->messages[0].title, "Export WAV impossible");
    EXPECT_TRUE (dialogs->messages[0].text.contains (exportFolder.getFullPathName())) << dialogs->messages[0].text;
    EXPECT_EQ (e.header.dragZone.file, juce::File());
    // Removes the blocking file so that later tests in this process can create the export folder
    // again.
    exportFolder.deleteFile();
}

TEST_F (TakeToolbar, ExportsOfferTheirFilesForTheSelection)
{
    open (true);
    auto& e = *editor;
    e.timeline.drumTakeView.selectionStart = 2.0;
    e.timeline.drumTakeView.selectionEnd = 4.0;

    log.wavResult = makeFile ("Lumvo_beat_1.wav");
    e.header.exportWavButton.onClick();
    // The selection of the drum view is passed on unchanged as start and end in seconds.
    EXPECT_EQ (log.wavExports[0], std::make_pair (2.0, 4.0));
    EXPECT_EQ (e.header.dragZone.file, log.wavResult);

    log.selectionResult = makeFile ("Lumvo_sel.mid", "selection");
    const auto target = folder.getChildFile ("mine.mid");
    dialogs->chooserAnswer = target;
    e.toolbar.exportSelectionButton.onClick();
    ASSERT_EQ (dialogs->choosers.size(), 1u);
    EXPECT_EQ (dialogs->choosers[0].title, "Exporter la selection sous...");
    EXPECT_EQ (dialogs->choosers[0].initial, log.selectionResult);
    EXPECT_EQ (target.loadFileAsString(), "selection");
    // The chosen place gets a copy: the exported file must remain where it was written.
    EXPECT_TRUE (log.selectionResult.existsAsFile());
}

TEST_F (TakeToolbar, PlaybackLoopsWholeBarsOfADrumTakeOrTheMelodyAsSung)
{
    // A selection of -1 to -1 means none. first and last are the loop bounds expected in seconds.
    struct Case { const char* name; bool beatbox; std::vector<NoteEvent> kept; double selStart, selEnd;
                  double first, last; };
    // At 120 BPM a bar of four beats lasts 2 s. Hits at 0.5 and 2.3 fit in one bar, giving 0.5 to
    // 2.5. A last hit at 2.5 falls exactly on that end and would not be heard, so a second bar is
    // added, up to 4.5. A selection is used as it is, and a melody runs to the end of its last
    // note.
    const Case cases[] = {
        { "drum take, last hit inside the first bar", true,
          { { 0.5, 0.6, 36, 100, 0, false }, { 2.3, 2.4, 38, 100, 1, false } }, -1, -1, 0.5, 2.5 },
        { "drum take, last hit one bar after the first", true,
          { { 0.5, 0.6, 36, 100, 0, false }, { 2.5, 2.6, 38, 100, 1, false } }, -1, -1, 0.5, 4.5 },
        { "drum take with a selection", true,
          { { 0.5, 0.6, 36, 100, 0, false }, { 2.3, 2.4, 38, 100, 1, false } }, 1.0, 1.75, 1.0, 1.75 },
        { "melody take, unrounded", false,
          { { 0.3, 1.1, 60, 100, -1, false }, { 1.2, 2.05, 62, 100, -1, false } }, -1, -1, 0.3, 2.05 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        open (c.beatbox);
        auto& e = *editor;
        processor->takeBpm = 120.0;
        processor->takeEvents = c.kept;
        // The logged action returns these as the kept events, so they are set beside the
        // processor's own list.
        log.kept = c.kept;
        e.updateTimelineVisibility();
        // Bound to the view that matches the kind of take; a selection set in the other one would
        // not test the loop of this row.
        auto& view = c.beatbox ? e.timeline.drumTakeView.selectionStart : e.timeline.takeView.selectionStart;
        auto& viewEnd = c.beatbox ? e.timeline.drumTakeView.selectionEnd : e.timeline.takeView.selectionEnd;
        view = c.selStart;
        viewEnd = c.selEnd;

        e.toolbar.playButton.onClick();
        ASSERT_EQ (log.loopRegions.size(), 1u);
        EXPECT_NEAR (log.loopRegions[0].first, c.first, 1e-9);
        EXPECT_NEAR (log.loopRegions[0].second, c.last, 1e-9);
        editor.reset();
        // The regions recorded must not carry over, because each row expects exactly one.
        log = {};
    }
}

TEST_F (TakeToolbar, PlaybackStopsWhenPlayingAndIgnoresATakeWithNothingAudible)
{
    open();
    auto& e = *editor;
    processor->loopPlaying.store (true);
    e.toolbar.playButton.onClick();
    EXPECT_FALSE (processor->loopPlaying.load());
    EXPECT_TRUE (processor->allNotesOffRequest.load());
    // The click that stops a loop must not start another one.
    EXPECT_TRUE (log.loopRegions.empty());

    // A single event of zero length at 0.0 gives a region from 0 to 0, and an empty region must
    // not be sent as a loop.
    log.kept = { { 0.0, 0.0, 60, 100, -1, false } };
    e.toolbar.playButton.onClick();
    EXPECT_TRUE (log.loopRegions.empty());
}

TEST_F (TakeToolbar, TheTakeListSwitchesTakesAndOffersTheImport)
{
    open();
    auto& e = *editor;
    const auto fileA = makeFile ("a.mid"), fileB = makeFile ("b.mid");
    processor->takes = { makeTake (false, 100.0, fileA), makeTake (true, 90.0, fileB) };
    processor->currentTakeIndex = 0;
    processor->takeMidiFile = fileA;
    // A single empty snapshot serves as a marker: whether it is still there tells if the undo
    // history was kept or cleared.
    processor->undoStack.push_back ({});
    e.commands.refreshTakeList();
    ASSERT_EQ (e.toolbar.takeList.getNumItems(), 3);
    EXPECT_EQ (e.toolbar.takeList.getItemText (0), "Prise 1 (melodie)");
    EXPECT_EQ (e.toolbar.takeList.getItemText (1), "Prise 2 (beatbox)");
    EXPECT_EQ (e.toolbar.takeList.getItemText (2), "Importer un .mid...");

    // The take already current: the view is reloaded, the undo history kept.
    e.toolbar.takeList.setSelectedItemIndex (0, juce::sendNotificationSync);
    // Choosing the current take again must not count as a switch, which would store it and cost
    // the user the undo history.
    EXPECT_EQ (log.storeCalls, 0);
    EXPECT_EQ (processor->undoStack.size(), 1u);

    processor->loopPlaying.store (true);
    e.toolbar.takeList.setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_FALSE (processor->loopPlaying.load());
    EXPECT_EQ (log.storeCalls, 1);
    EXPECT_EQ (processor->currentTakeIndex, 1);
    EXPECT_EQ (processor->takeMidiFile, fileB);
    EXPECT_DOUBLE_EQ (processor->takeBpm, 90.0);
    // The snapshots hold the events of the take just left; undoing into them would put those
    // events into the newly chosen take.
    EXPECT_TRUE (processor->undoStack.empty());
    EXPECT_EQ (e.getPage(), 1);   // a beatbox take opens the beatbox page
    EXPECT_EQ (e.header.dragZone.file, fileB);

    e.toolbar.takeList.setSelectedId (1000, juce::sendNotificationSync);
    // The import entry is a command, not a take, so the list goes back to the current take's name
    // as soon as it is picked.
    EXPECT_EQ (e.toolbar.takeList.getText(), "Prise 2 (beatbox)");
    ASSERT_EQ (dialogs->choosers.size(), 1u);
    EXPECT_EQ (dialogs->choosers[0].title, "Importer un .mid");
    EXPECT_EQ (dialogs->choosers[0].patterns, "*.mid;*.midi");
    EXPECT_EQ (dialogs->choosers[0].flags,
               juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);
    EXPECT_TRUE (log.imports.empty());   // the dialog is still open
}

TEST_F (TakeToolbar, TheTakeListRefusesToSwitchWhileATakeRecords)
{
    open();
    auto& e = *editor;
    processor->takes = { makeTake (false, 100.0, makeFile ("a.mid")), makeTake (true, 90.0, makeFile ("b.mid")) };
    processor->currentTakeIndex = 0;
    e.commands.refreshTakeList();
    e.commands.toggleRecording();

    e.toolbar.takeList.setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (processor->currentTakeIndex, 0);
    // The box has already changed its own selection when the refusal comes, so its text must be
    // set back to the take that is still current.
    EXPECT_EQ (e.toolbar.takeList.getText(), "Prise 1 (melodie)");
    EXPECT_EQ (e.getPage(), 0);
    // The refused take is a beatbox one: page and engine must stay on melody, or the running
    // recording would change mode halfway.
    EXPECT_FLOAT_EQ (parameterValue ("engine"), 0.0f);
    expectOneMessage (Icon::info, TakeToolbarCommands::busyTitle);
}

TEST_F (TakeToolbar, DroppedMidiFilesAreImportedForThePageShown)
{
    open();
    auto& e = *editor;
    const auto upper = makeFile ("SONG.MIDI"), wav = makeFile ("voice.wav"), mid = makeFile ("beat.mid");

    EXPECT_TRUE (e.isInterestedInFileDrag ({ upper.getFullPathName() }));
    // One MIDI file among those dragged is enough to accept the drop; the extension is matched
    // without regard to case, as SONG.MIDI shows.
    EXPECT_TRUE (e.isInterestedInFileDrag ({ wav.getFullPathName(), mid.getFullPathName() }));
    EXPECT_FALSE (e.isInterestedInFileDrag ({ wav.getFullPathName() }));

    e.filesDropped ({ wav.getFullPathName() }, 10, 10);
    EXPECT_TRUE (log.imports.empty());

    // A refusal for a reason of the file's own is told as it is, on every page.
    const char* const tooLarge = "Ce fichier .mid est trop grand pour etre importe (plus de 4 Mo).";
    // An empty reason selects the general message for the page, so the first three rows leave it
    // out.
    struct Case { int page; bool asBeatbox; const char* message; const char* reason = ""; };
    // Page 1 asks for a beatbox import and the other two for a melody, which also decides the
    // general message.
    const Case cases[] = {
        { 1, true, "Aucune note de ce fichier ne correspond aux sons du beatbox (verifie les numeros de note de chaque son)." },
        { 0, false, "Ce fichier ne contient aucune note lisible." },
        { 2, false, "Ce fichier ne contient aucune note lisible." },
        { 1, true, tooLarge, tooLarge },
        { 0, false, tooLarge, tooLarge },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.page) + " " + c.reason);
        e.setPage (c.page);
        log.imports.clear();
        log.importError = c.reason;
        dialogs->messages.clear();
        e.filesDropped ({ wav.getFullPathName(), mid.getFullPathName() }, 10, 10);
        ASSERT_EQ (log.imports.size(), 1u);
        // The .wav comes first in the drop, so this shows that it is skipped and the MIDI file is
        // passed on.
        EXPECT_EQ (log.imports[0].first, mid);
        EXPECT_EQ (log.imports[0].second, c.asBeatbox);
        expectOneMessage (Icon::warning, "Import impossible", c.message);
    }

    // A successful import refills the list and shows the new take.
    e.setPage (0);
    log.importError.clear();
    // Any earlier refusal is cleared and the action now reports success. As it adds nothing
    // itself, the imported take is placed in the processor below.
    log.importResult = 4;
    dialogs->messages.clear();
    processor->takes = { makeTake (false, 120.0, mid) };
    processor->currentTakeIndex = 0;
    processor->takeMidiFile = mid;
    e.filesDropped ({ upper.getFullPathName() }, 0, 0);
    EXPECT_TRUE (dialogs->messages.empty());
    EXPECT_EQ (e.toolbar.takeList.getText(), "Prise 1 (melodie)");
    EXPECT_EQ (e.header.dragZone.file, mid);

    // Nothing is imported while a take records.
    log.imports.clear();
    // The recording is left running on purpose: the drop that follows must not reach the import
    // action at all.
    e.commands.toggleRecording();
    e.filesDropped ({ mid.getFullPathName() }, 0, 0);
    EXPECT_TRUE (log.imports.empty());
}

TEST_F (TakeToolbar, NoLoopFoundIsReported)
{
    open();
    // No answer is set in the log, so the suggestion finds nothing.
    editor->toolbar.suggestLoopButton.onClick();
    expectOneMessage (Icon::info, "Aucune boucle trouvee");
}

TEST_F (TakeToolbar, QuantizeTempoFitAndSyncAreBoundToTheirParameters)
{
    open();
    auto& e = *editor;
    // The ids of the box start at 1 and the parameter at 0, so id 4 must give 3.
    e.toolbar.quantizeBox.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (parameterValue ("quantizeGrid"), 3.0f);
    e.toolbar.tempoFitButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (parameterValue ("tempoFit"), 1.0f);
    e.toolbar.syncButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (parameterValue ("bpmSync"), 0.0f);
    e.toolbar.tempoSlider.setValue (97.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (parameterValue ("bpm"), 97.0f);
    e.toolbar.arpModeButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (parameterValue ("arpMode"), 1.0f);
}

TEST_F (TakeToolbar, TempoButtonsStepAWholeBpmAndTypedTempiKeepTheirTenths)
{
    open();
    auto& slider = editor->toolbar.tempoSlider;
    setParameter ("bpmSync", 0.0f);
    // JUCE does not expose the slider's inner buttons and text box, so they are found among its
    // children by type, with "+" in the second place and the other button in the first.
    juce::Button* buttons[2] = {};   // -, +
    juce::Label* box = nullptr;
    for (auto* child : slider.getChildren())
    {
        if (auto* b = dynamic_cast<juce::Button*> (child))
            buttons[b->getButtonText() == "+" ? 1 : 0] = b;
        if (auto* l = dynamic_cast<juce::Label*> (child))
            box = l;
    }
    // Must be an ASSERT, since the pointers are used below without another check.
    ASSERT_TRUE (buttons[0] != nullptr && buttons[1] != nullptr && box != nullptr);

    struct Case { const char* name; float from; int button; float bpm; const char* shown; };
    // The step is added to the exact value while the box shows whole numbers: 120.3 becomes 121.3
    // and reads "121 BPM". From 239.6 a full step would give 240.6, so it is held at the maximum
    // of 240.
    const Case cases[] = {
        { "+ from 120", 120.0f, 1, 121.0f, "121 BPM" },
        { "- from 120", 120.0f, 0, 119.0f, "119 BPM" },
        { "+ from a tempo in tenths keeps them", 120.3f, 1, 121.3f, "121 BPM" },
        { "+ stops at the top", 239.6f, 1, 240.0f, "240 BPM" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setParameter ("bpm", c.from);
        buttons[c.button]->onClick();
        EXPECT_NEAR (parameterValue ("bpm"), c.bpm, 1e-3f);
        EXPECT_EQ (box->getText(), c.shown);
    }

    box->setText ("123.4", juce::sendNotificationSync);   // typed
    EXPECT_NEAR (parameterValue ("bpm"), 123.4f, 1e-3f);
}
