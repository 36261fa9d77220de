/*
 * Builds the main window, connects its parts to the processor and to the take commands, and keeps
 * them in step. User actions arrive through callbacks set in connectParts(), processor changes
 * through the change listener, and live values through a timer. The page number, the "engine"
 * parameter and the hosted instrument's editor are the shared state: setPage() aligns the first
 * two, updateHostedEditor() the last, and both end by fitting the window. Changes to a take lead
 * to updateTimelineVisibility(), which decides what is shown and enabled.
 */
#include "ui/TalvikEditor.h"
#include "ui/look/FrenchTexts.h"
#include "ui/menus/HostedEditorFit.h"
#include "engine/TalvikProcessor.h"
#include "platform/PendingRepaints.h"

#include <cmath>

namespace
{
    constexpr int editorWidth = 1300, editorHeight = 672;
    constexpr int headerHeight = 56;
}

//==============================================================================
TalvikEditor::TalvikEditor (TalvikProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      header (p), melodyPage (p), beatboxPage (p), timeline (p), toolbar (p), infoPage (p),
      actions (connectEditorActions (p))
{
    // The file dialogs and boxes of the framework speak French too.
    FrenchTexts::install();
    dialogs = std::make_unique<WindowDialogs> (*this);
    setLookAndFeel (&lookAndFeel);

    // In this order: the INFO page lies above the toolbar and the timelines.
    addAndMakeVisible (header);
    addAndMakeVisible (melodyPage);
    addChildComponent (beatboxPage);
    addAndMakeVisible (timeline);
    addAndMakeVisible (toolbar);
    addChildComponent (infoPage);
    connectParts();
    commands.refreshTakeList();

    // The sliders made their text boxes before they were children of the editor: rebuild
    // them, and anything else that copied colours then, with this look.
    sendLookAndFeelChange();

    // Registered before the restore flag is read below, so a restore that arrives in between still
    // gets its change message handled.
    processor.addChangeListener (this);
    const auto* engine = processor.parameters.getRawParameterValue ("engine");
    setPage (engine != nullptr && engine->load() > 0.5f ? 1 : 0);
    setSize (editorWidth, editorHeight);
    updateHostedEditor();
    // A restore not shown yet is shown here, on its take's page, and only here: the change
    // message it sent finds nothing left to show and leaves the page where the user goes.
    if (processor.takeRestored.exchange (false))
        showCurrentTake();
    else
    {
        header.dragZone.setFile (processor.takeMidiFile);
        timeline.takeView.loadTake();
        timeline.drumTakeView.resetView();
        updateTimelineVisibility();
    }
    // About 30 ticks a second.
    startTimer (33);
}

TalvikEditor::~TalvikEditor()
{
    // Timer and listener go first, so neither can call into a window that is being taken apart.
    // The hosted editor loses its listener before it is deleted, and the look is detached while
    // the lookAndFeel member still exists.
    stopTimer();
    processor.removeChangeListener (this);
    if (hostedEditor != nullptr)
    {
        hostedEditor->removeComponentListener (this);
        hostedEditor.reset();
    }
    dialogs.reset();
    setLookAndFeel (nullptr);
}

void TalvikEditor::connectParts()
{
    header.onPageRequested = [this] (int newPage) { requestPage (newPage); };
    header.onRecord = [this] { commands.toggleRecording(); };
    header.onSave = [this] { commands.saveMidiAs(); };
    header.onExportWav = [this] { commands.exportWavToDragZone(); };

    // Replaces the empty action left by connectEditorActions(). The button and the timer both go
    // through actions, so replacing this entry redirects them together.
    actions.toggleAutoCalibration = [this] { calibration.toggle(); };
    calibration.findDialogs = [this] { return dialogs.get(); };
    melodyPage.onToggleCalibration = [this] { if (actions.toggleAutoCalibration) actions.toggleAutoCalibration(); };
    melodyPage.onShowInstrumentChanged = [this] { updateHostedEditor(); };
    // The processor announces the swap and then the change: the window follows both.
    melodyPage.onRemoveInstrument = [this] { processor.unloadInstrument(); };
    // Looks the dialogs up at each call instead of binding the present object, so a replaced set
    // is picked up; it must not be null when called.
    const auto windowDialogs = [this]() -> EditorDialogs& { return *dialogs; };
    melodyPage.instrumentMenu.attach (*this, windowDialogs);
    melodyPage.instrumentMenu.onLoaded = [this]
    {
        // Set without notification because the next line updates the window itself.
        melodyPage.showPluginButton.setToggleState (true, juce::dontSendNotification);
        updateHostedEditor();
    };
    header.midiPortMenu.attach (windowDialogs);
    beatboxPage.onSlotChanged = [this] { refreshAfterTakeEdit(); };
    beatboxPage.findDialogs = [this] { return dialogs.get(); };

    timeline.takeView.onSelectionChanged = [this] { commands.updateExportSelectionButton(); };
    timeline.takeView.onEdited = [this] { refreshAfterTakeEdit(); };
    timeline.drumTakeView.onSelectionChanged = [this] { commands.updateExportSelectionButton(); };
    timeline.drumTakeView.onEdited = [this] { refreshAfterTakeEdit(); };

    // Only the drawing is refreshed here; the take's events and its file are not touched.
    toolbar.onQuantizeChanged = [this] { timeline.takeView.repaint(); timeline.drumTakeView.repaint(); };
    toolbar.onTakeChosen = [this] { commands.selectTakeFromList(); };
    toolbar.onExportSelection = [this] { commands.exportSelectionAs(); };
    toolbar.onSuggestLoop = [this] { commands.suggestLoopClicked(); };
    toolbar.onPlay = [this] { commands.togglePlayback(); };
}

//==============================================================================
void TalvikEditor::requestPage (int newPage)
{
    // Changing to the other engine's page would switch the "engine" parameter in the middle of a
    // take, so it is refused with a message. While a melody take is recorded, page 1 is refused
    // but pages 0 and 2 open. Calls made straight to setPage() skip this check.
    if ((newPage == 0 || newPage == 1) && isRecordingTake())
    {
        const auto* engine = processor.parameters.getRawParameterValue ("engine");
        const bool beatboxNow = engine != nullptr && engine->load() > 0.5f;
        if (beatboxNow != (newPage == 1))
        {
            commands.showBusyMessage (TakeToolbarCommands::busyEngineMessage);
            return;
        }
    }
    setPage (newPage);
}

void TalvikEditor::setPage (int newPage)
{
    page = newPage;
    melodyPage.setVisible (newPage == 0);
    beatboxPage.setVisible (newPage == 1);
    header.showPage (newPage);
    infoPage.setVisible (newPage == 2);

    // The INFO page lies over the others and returns early, leaving the engine, the toolbar and
    // the window size as they were.
    if (newPage == 2)
    {
        infoPage.shortcuts.showCurrentValues();
        infoPage.toFront (false);
        return;
    }
    if (newPage != 0 && newPage != 1)
        return;

    toolbar.showEngine (newPage == 0);
    updateTimelineVisibility();

    // getValue() is the normalised 0 to 1 value, with page 1 on the upper side of 0.5. The host is
    // notified only on a real difference, so reopening the same page sends it no parameter change.
    if (auto* engine = processor.parameters.getParameter ("engine"))
    {
        const bool beatboxNow = engine->getValue() > 0.5f;
        if (beatboxNow != (newPage == 1))
            engine->setValueNotifyingHost (newPage == 1 ? 1.0f : 0.0f);
    }

    fitToHostedEditor();
}

void TalvikEditor::fitToHostedEditor()
{
    const auto target = HostedEditorFit::windowSize (hostedEditor.get());
    // setSize() does not call resized() when the size stays the same, yet a hosted editor that was
    // just added or removed still needs the layout redone.
    if (getWidth() == target.x && getHeight() == target.y)
        resized();
    else
        setSize (target.x, target.y);
    repaint();
}

// Moves are ignored because resized() itself positions the hosted editor; reacting to them would
// lead straight back here.
void TalvikEditor::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (wasResized)
        fitToHostedEditor();
}

// Compares what should be open with what is open and closes or creates accordingly, so repeated
// calls with nothing changed keep the same editor. The old editor must go while its instance still
// exists, which is why a pending swap counts as not wanted.
void TalvikEditor::updateHostedEditor()
{
    auto* instance = processor.hostedInstrument.get();
    const bool swapping = processor.instrumentSwapPending.load();
    auto& showButton = melodyPage.showPluginButton;

    // Once the instrument is gone the toggle goes off with it, so that the next instrument
    // (a restored project's) shows its window only when the user asks.
    if (! swapping && instance == nullptr)
        showButton.setToggleState (false, juce::dontSendNotification);

    const bool wanted = ! swapping && instance != nullptr && showButton.getToggleState() && instance->hasEditor();

    // During a swap the old instrument's window goes now, before its instance is deleted.
    if (hostedEditor != nullptr && ! (wanted && hostedEditor->getAudioProcessor() == instance))
    {
        hostedEditor->removeComponentListener (this);
        removeChildComponent (hostedEditor.get());
        hostedEditor.reset();
    }

    // Reached both on first opening and after the block above closed another instance's editor.
    if (wanted && hostedEditor == nullptr)
    {
        // May return null even though hasEditor() was true; the window then stays without an
        // instrument editor. Otherwise hostedEditor takes ownership.
        if (auto* created = instance->createEditorIfNeeded())
        {
            hostedEditor.reset (created);
            addAndMakeVisible (*hostedEditor);
            // Added after the editor is in place, so inserting it does not trigger a fit; the
            // single call at the end does that.
            hostedEditor->addComponentListener (this);
        }
    }

    // While a swap is pending the old label stays, instead of showing briefly that no instrument
    // is loaded.
    if (! swapping)
        melodyPage.showInstrument (InstrumentMenu::labelText (instance), instance != nullptr);
    fitToHostedEditor();
}

//==============================================================================
void TalvikEditor::paint (juce::Graphics& g)
{
    const int w = getWidth();
    g.fillAll (Palette::background);

    g.setGradientFill (juce::ColourGradient (Palette::panel, 0.0f, 0.0f, Palette::background, 0.0f, 56.0f, false));
    g.fillRect (0, 0, w, headerHeight);
    if (w > 0)
    {
        g.setColour (Palette::border);
        g.fillRect (0, headerHeight, w, 1);
    }
    paintLogo (g);
}

void TalvikEditor::paintLogo (juce::Graphics& g)
{
    juce::Path logo;
    // 29 points from x = 14 to 42. The first sine is an envelope that is 0 at both ends, so the
    // wave starts and finishes on y = 28; at i = 14 it is 1 and y is about 24.7.
    for (int i = 0; i <= 28; ++i)
    {
        const float x = 14.0f + (float) i;
        const float y = 28.0f + 9.0f * std::sin (juce::MathConstants<float>::pi * (float) i / 28.0f) * std::sin (0.7f * (float) i);
        if (i == 0)
            logo.startNewSubPath (x, y);
        else
            logo.lineTo (x, y);
    }
    g.setColour (Palette::accent);
    g.strokePath (logo, juce::PathStrokeType (2.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    g.setColour (Palette::text);
    g.setFont (makeFont (17.0f, true));
    g.drawText ("LUMVO STUDIO", juce::Rectangle<int> (48, 14, 130, 28), juce::Justification::centredLeft, true);
}

void TalvikEditor::resized()
{
    // The header spans the window (a wider hosted editor widens it); the rest keeps 1300 px.
    header.setBounds (0, 0, getWidth(), headerHeight);
    // The three pages share one rectangle, and setPage() decides which is visible.
    for (auto* p : std::initializer_list<juce::Component*> { &melodyPage, &beatboxPage, &infoPage })
        p->setBounds (0, headerHeight, editorWidth, editorHeight - headerHeight);
    // The toolbar (y 412 to 436) and the timeline (442 to 662) lie inside the pages' area, so the
    // INFO page has to be in front to cover them.
    toolbar.setBounds (10, 412, 1280, 24);
    timeline.setBounds (10, 442, 1280, 220);

    // Only the position is set: the size belongs to the instrument, and the window adapts to it in
    // fitToHostedEditor().
    if (hostedEditor != nullptr)
        hostedEditor->setTopLeftPosition (HostedEditorFit::editorPosition (getWidth(), *hostedEditor));
}

//==============================================================================
bool TalvikEditor::isRecordingTake() const
{
    // Capturing done for a calibration does not count as a take.
    return processor.frameRecorder.capturing.load() && ! processor.calibrating.load();
}

bool TalvikEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One MIDI file among those dragged is enough. The unchecked creation accepts path text that
    // the File constructor would assert on.
    for (const auto& path : files)
        if (juce::File::createFileWithoutCheckingPath (path).hasFileExtension ("mid;midi"))
            return true;
    return false;
}

void TalvikEditor::filesDropped (const juce::StringArray& files, int, int)
{
    // Only the first MIDI file is imported; the rest of the drop is ignored.
    for (const auto& path : files)
    {
        const auto file = juce::File::createFileWithoutCheckingPath (path);
        if (file.hasFileExtension ("mid;midi"))
        {
            commands.importMidiFile (file);
            return;
        }
    }
}

bool TalvikEditor::keyPressed (const juce::KeyPress& key)
{
    // Returning true consumes the key; other keys are left to the framework to pass on.
    if (key == processor.shortcuts.playKey)
    {
        commands.togglePlayback();
        return true;
    }
    return false;
}

//==============================================================================
void TalvikEditor::refreshAfterTakeEdit()
{
    if (isRecordingTake())
        return;

    // The result goes to the drag zone even when it is empty, so a take with nothing left to write
    // no longer offers its old file.
    if (actions.writeTakeMidi)
        header.dragZone.setFile (actions.writeTakeMidi());
    // Without this, a loop already playing would go on with the notes from before the edit.
    if (processor.loopPlaying.load() && actions.rebuildLoopEvents)
        actions.rebuildLoopEvents();
    timeline.takeView.repaint();
    timeline.drumTakeView.repaint();
    updateTimelineVisibility();
}

void TalvikEditor::updateTimelineVisibility()
{
    // Events with a negative slot are melody notes, the others beatbox hits; one take may hold
    // both kinds.
    const bool recording = isRecordingTake();
    bool hasMelody = false, hasHits = false;
    for (const auto& e : processor.takeEvents)
    {
        hasMelody = hasMelody || e.slot < 0;
        hasHits = hasHits || e.slot >= 0;
    }

    const bool showDrum = ! recording && page == 1;
    const bool showMelody = ! recording && page == 0 && hasMelody;
    timeline.showViews (showDrum, showMelody);

    toolbar.exportSelectionButton.setEnabled (! recording && timeline.hasSelection());
    // The drum view is shown even for an empty take, so hits are checked separately, whereas
    // showMelody already includes its notes. On page 1 with only melody notes the drum view
    // appears but play stays disabled.
    const bool playable = ! recording && (showDrum ? hasHits : showMelody);
    toolbar.suggestLoopButton.setEnabled (playable);
    toolbar.playButton.setEnabled (playable);
}

void TalvikEditor::showCurrentTake()
{
    const int current = processor.currentTakeIndex;
    // A current index outside the list, such as -1, leaves the page alone. The page is settled
    // before the refresh below, because updateTimelineVisibility() depends on it.
    if (current >= 0 && current < (int) processor.takes.size())
    {
        const bool beatboxTake = processor.takes[(size_t) current].isBeatbox;
        if (beatboxTake && page != 1)
            setPage (1);
        else if (! beatboxTake && page == 1)
            setPage (0);
    }
    header.dragZone.setFile (processor.takeMidiFile);
    timeline.takeView.loadTake();
    timeline.drumTakeView.resetView();
    updateTimelineVisibility();
}

void TalvikEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The message does not say what changed, so the instrument and MIDI output state are both read
    // again.
    updateHostedEditor();
    header.virtualMidiButton.setToggleState (processor.hasMidiOutput(), juce::dontSendNotification);
    // exchange() reads and clears the flag in one step, so a restore is shown once and later
    // change messages do not move the user off the chosen page.
    if (processor.takeRestored.exchange (false))
    {
        commands.refreshTakeList();
        showCurrentTake();
    }
}

void TalvikEditor::timerCallback()
{
    // A project whose instrument could not be opened says so once, in whichever window is open.
    if (const auto notice = processor.takeInstrumentNotice(); notice.isNotEmpty())
        dialogs->showMessage (EditorDialogs::Icon::warning, "Instrument introuvable", notice);

    melodyPage.tick();
    if (page == 1)
        beatboxPage.tick();

    if (isRecordingTake())
    {
        // Drained on each tick of the recording, so captured data does not pile up until the end
        // of the take.
        processor.drainCaptureQueues();
        // 12340 ms since the start gives 12.34 s, rounded below to 12.3 for the button.
        const double seconds = (juce::Time::getMillisecondCounterHiRes() - processor.frameRecorder.captureStartMs) / 1000.0;
        header.recordButton.setButtonText ("STOP (" + juce::String (std::round (seconds * 10.0) / 10.0, 1) + "s)");
    }

    const bool playing = processor.loopPlaying.load();
    timeline.tick (playing);
    toolbar.tick (playing);
    // tick() stands first so that it runs even when no action is set; when it returns true, the
    // same toggle that started the calibration ends it.
    if (calibration.tick() && actions.toggleAutoCalibration)
        actions.toggleAutoCalibration();

    // Last, so what this tick changed shows too; where the framework sends repaints itself, nothing.
    PendingRepaints::flush();
}
