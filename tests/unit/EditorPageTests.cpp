// The pages are the engines: which page opens, when switching pages writes `engine`, and
// what each page shows in the header and the toolbar.

#include "tests/unit/EditorFixture.h"
#include "tests/unit/FakeInstrument.h"
#include "engine/state/UserFolders.h"

class EditorPages : public EditorFixture {};

// A tab writes the engine only when its page stands for another engine than the current value. The
// count matters as well as the final value, since a needless write of the same value would also
// reach the host.
TEST_F (EditorPages, TabsWriteEngineOnlyWhenThePageDiffersFromIt)
{
    // The tabs are clicked in order, with 0 for melody, 1 for beatbox and 2 for info. In "INFO
    // then MELODIE while Beatbox" the engine starts at 1, INFO writes nothing, and MELODIE differs
    // from 1, so one write leaves it at 0. With BEATBOX as the second tab the engine is already 1
    // and nothing is written.
    struct Case { const char* name; bool startBeatbox; std::vector<int> tabs; int page; int writes; float engine; };
    const Case cases[] = {
        { "open on Melodie", false, {}, 0, 0, 0.0f },
        { "open on Beatbox", true, {}, 1, 0, 1.0f },
        { "MELODIE to BEATBOX", false, { 1 }, 1, 1, 1.0f },
        { "INFO then MELODIE while Beatbox", true, { 2, 0 }, 0, 1, 0.0f },
        { "INFO then BEATBOX while Beatbox", true, { 2, 1 }, 1, 0, 1.0f },
        { "INFO alone", false, { 2 }, 2, 0, 0.0f },
        { "the current tab again", false, { 0, 0 }, 0, 0, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The window is built by hand instead of with open() because the counter has to be in
        // place between setting the start value and creating the window. The start value is then
        // not counted, while a write made by opening the window would be.
        processor = std::make_unique<TalvikProcessor> (std::make_unique<RecordingMidiBackend>());
        setParameter ("engine", c.startBeatbox ? 1.0f : 0.0f);
        auto* engine = processor->parameters.getParameter ("engine");
        ParameterWriteCounter counter (*engine);
        editor = std::make_unique<TalvikEditor> (*processor);
        // The fixture's dialogs pointer is not set on this path, so this test must not read
        // recorded messages through it.
        editor->setDialogs (std::make_unique<RecordingDialogs>());

        juce::TextButton* tabs[] = { &editor->header.melodyTab, &editor->header.beatboxTab, &editor->header.infoTab };
        for (int tab : c.tabs)
            tabs[tab]->onClick();

        EXPECT_EQ (editor->getPage(), c.page);
        EXPECT_EQ (counter.writes, c.writes);
        EXPECT_FLOAT_EQ (parameterValue ("engine"), c.engine);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (tabs[i]->getToggleState(), i == c.page) << i;
        EXPECT_EQ (editor->melodyPage.isVisible(), c.page == 0);
        EXPECT_EQ (editor->beatboxPage.isVisible(), c.page == 1);
        EXPECT_EQ (editor->infoPage.isVisible(), c.page == 2);
        // The window is destroyed before the next case replaces the processor. The counter leaves
        // scope after it, while its parameter still exists, so it can unregister itself.
        editor.reset();
    }
}

// The engine decides the page when the window opens; later changes from the host leave the page
// alone, and the page does not write its own engine back.
TEST_F (EditorPages, AHostChangeOfEngineDoesNotMoveThePage)
{
    open();
    setParameter ("engine", 1.0f);
    for (int i = 0; i < 3; ++i)
        tick();
    // Ticks cover the timer and this covers posted messages, so a page change arriving late by
    // either route would be caught.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (editor->getPage(), 0);
    EXPECT_TRUE (editor->melodyPage.isVisible());
    EXPECT_FLOAT_EQ (parameterValue ("engine"), 1.0f);
}

// Tonic, scale and the arpeggio button belong to the melody engine only. The info page has no set
// of its own: it keeps what the page before it showed.
TEST_F (EditorPages, HeaderAndToolbarFollowTheEnginePage)
{
    open();
    auto& e = *editor;
    juce::Component* melodyOnly[] = { &e.header.tonicLabel, &e.header.tonicBox, &e.header.scaleLabel, &e.header.scaleBox, &e.toolbar.arpModeButton };

    e.setPage (1);
    for (auto* c : melodyOnly)
        EXPECT_FALSE (c->isVisible());
    // The value 0 has two readings: automatic sixteenths on the beatbox page and Off on the melody
    // page. Only the text changes with the page, so the parameter must still be 0 here.
    EXPECT_EQ (e.toolbar.quantizeBox.getText(), "1/16 (auto)");
    EXPECT_FLOAT_EQ (parameterValue ("quantizeGrid"), 0.0f);

    e.setPage (0);
    for (auto* c : melodyOnly)
        EXPECT_TRUE (c->isVisible());
    EXPECT_EQ (e.toolbar.quantizeBox.getText(), "Off");

    // The INFO page opened from the melody page keeps TONIQUE and GAMME in the header and
    // covers the toolbar and the timelines, which stay where they are.
    e.setPage (2);
    for (auto* c : melodyOnly)
        EXPECT_TRUE (c->isVisible());
    EXPECT_TRUE (e.timeline.rollView.isVisible());
    EXPECT_TRUE (e.toolbar.playButton.isVisible());
    // The casts give all entries one type, which the braced list needs in order to be deduced.
    for (juce::Component* covered : { (juce::Component*) &e.timeline.rollView, (juce::Component*) &e.timeline.takeView,
                                      (juce::Component*) &e.timeline.drumTakeView, (juce::Component*) &e.toolbar.playButton,
                                      (juce::Component*) &e.timeline.levelMeter, (juce::Component*) &e.toolbar.arpModeButton })
    {
        // The window's own child that holds the control (the toolbar or the timeline area).
        auto* holder = covered;
        // The order of siblings can only be compared among direct children of the window, so this
        // climbs from the control to the one that holds it. For playButton it stops at the
        // toolbar.
        while (holder->getParentComponent() != nullptr && holder->getParentComponent() != &e)
            holder = holder->getParentComponent();
        // In JUCE a higher child index is drawn in front, so this is what makes the info page
        // cover controls that are still flagged visible.
        EXPECT_GT (e.getIndexOfChildComponent (&e.infoPage), e.getIndexOfChildComponent (holder));
        // The index is -1 for a component that is not a child of the window, and -1 would satisfy
        // the comparison above without proving anything.
        EXPECT_GE (e.getIndexOfChildComponent (holder), 0);
    }

    // A grid other than Off reads the same on both pages, and the choice survives the switch.
    setParameter ("quantizeGrid", 2.0f);
    e.setPage (1);
    EXPECT_EQ (e.toolbar.quantizeBox.getText(), "1/8");
    e.setPage (0);
    EXPECT_EQ (e.toolbar.quantizeBox.getText(), "1/8");
    EXPECT_FLOAT_EQ (parameterValue ("quantizeGrid"), 2.0f);
}

// Several controls can show one parameter, on different pages, and each must follow it whether the
// change comes from the host or from another control.
TEST_F (EditorPages, ControlsOfOneParameterAlwaysAgree)
{
    open();
    auto& e = *editor;
    setParameter ("micOn", 0.0f);
    EXPECT_FALSE (e.melodyPage.micButton.getToggleState());
    EXPECT_FALSE (e.beatboxPage.beatboxMicButton.getToggleState());
    // The synchronous notification runs the listeners before the call returns, so the parameter
    // and the other button can be read on the next lines.
    e.melodyPage.micButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (e.beatboxPage.beatboxMicButton.getToggleState());
    EXPECT_FLOAT_EQ (parameterValue ("micOn"), 1.0f);

    // Combo box ids begin at 1, as JUCE keeps 0 for no selection, so the parameter value 1 selects
    // id 2.
    setParameter ("source", 1.0f);
    EXPECT_EQ (e.melodyPage.sourceBox.getSelectedId(), 2);
    EXPECT_EQ (e.beatboxPage.drumSourceBox.getSelectedId(), 2);

    // Every header and page control is bound: a host change shows at once.
    setParameter ("root", 2.0f);
    EXPECT_EQ (e.header.tonicBox.getText(), "D");
    setParameter ("gate", -30.0f);
    // The value travels as a float between 0 and 1 and back, which may round it slightly, hence
    // the tolerance.
    EXPECT_NEAR (e.melodyPage.gateSlider.getValue(), -30.0, 1e-4);
    setParameter ("bbCh", 5.0f);
    EXPECT_NEAR (e.beatboxPage.beatboxChannelSlider.getValue(), 5.0, 1e-6);
}

// While a take records, a tab that would change the engine leaves both page and parameter as they
// were and shows one message. Tabs that keep the engine still work.
TEST_F (EditorPages, ChangingEngineIsRefusedWhileATakeRecords)
{
    open();
    auto& e = *editor;
    auto* engine = processor->parameters.getParameter ("engine");
    ParameterWriteCounter counter (*engine);

    e.commands.toggleRecording();
    ASSERT_TRUE (e.isRecordingTake());

    e.header.beatboxTab.onClick();
    EXPECT_EQ (e.getPage(), 0);
    EXPECT_FLOAT_EQ (parameterValue ("engine"), 0.0f);
    // This stops the test when nothing was recorded, since the next line reads the first message.
    ASSERT_EQ (dialogs->messages.size(), 1u);
    EXPECT_EQ (dialogs->messages[0].title, TakeToolbarCommands::busyTitle);

    // INFO and back to the engine being recorded are no switch of engine.
    e.header.infoTab.onClick();
    EXPECT_EQ (e.getPage(), 2);
    e.header.melodyTab.onClick();
    EXPECT_EQ (e.getPage(), 0);
    // The counter has been listening since before the recording began, so this covers the refused
    // click too.
    EXPECT_EQ (counter.writes, 0);
    EXPECT_EQ (dialogs->messages.size(), 1u);

    // Once the second toggle has ended the take, the same click that was refused is accepted.
    e.commands.toggleRecording();
    e.header.beatboxTab.onClick();
    EXPECT_EQ (e.getPage(), 1);
    EXPECT_FLOAT_EQ (parameterValue ("engine"), 1.0f);
}

// The file is deleted first, so its existence later shows whether this test caused a save.
TEST_F (EditorPages, TheInfoPageShowsTheCurrentShortcutsWithoutSaving)
{
    getShortcutsFile().deleteFile();
    open();
    // The shortcuts are changed behind the window's back after it opened, so only the switch to
    // the info page can bring them into its controls.
    processor->shortcuts.zoomModifier = 2;
    processor->shortcuts.undoKey = juce::KeyPress ('u', juce::ModifierKeys::altModifier, 0);
    editor->setPage (2);
    EXPECT_EQ (editor->infoPage.shortcuts.zoomModifierBox.getText(), "Maj");
    EXPECT_EQ (editor->infoPage.shortcuts.undoKeyButton.getButtonText(), processor->shortcuts.undoKey.getTextDescription());
    EXPECT_FALSE (getShortcutsFile().exists());

    // Restoring the defaults is a change by the user, so it updates the processor and the controls
    // and also writes the file.
    editor->infoPage.shortcuts.restoreDefaultShortcuts();
    EXPECT_EQ (processor->shortcuts.zoomModifier, 1);
    EXPECT_EQ (editor->infoPage.shortcuts.zoomModifierBox.getText(), "Ctrl");
    EXPECT_TRUE (getShortcutsFile().existsAsFile());
}

// A click makes the button listen. The next key ends that, and is stored and saved unless it is
// plain Escape; losing the focus ends it with the old key kept.
TEST_F (EditorPages, AKeyButtonTakesEveryKeyButPlainEscapeAndLetsGoWhenItLosesTheFocus)
{
    constexpr auto ctrl = juce::ModifierKeys::ctrlModifier, shift = juce::ModifierKeys::shiftModifier;
    // An invalid key stands for the case where no key arrives and the focus is lost instead.
    struct Case { const char* name; juce::KeyPress key; bool taken; };
    const Case cases[] = {
        { "a key with two modifiers", juce::KeyPress ('Y', ctrl | shift, 0), true },
        { "Escape keeps the old key", juce::KeyPress (juce::KeyPress::escapeKey), false },
        { "Shift+Escape is a key like any other", juce::KeyPress (juce::KeyPress::escapeKey, shift, 0), true },
        { "focus lost: no key", {}, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        getShortcutsFile().deleteFile();
        open();
        editor->setPage (2);
        auto& button = editor->infoPage.shortcuts.redoKeyButton;
        const auto before = processor->shortcuts.redoKey;
        clickButton (button);
        // Without this state the steps below would not exercise key capture, so the case stops
        // here if the click did not start it.
        ASSERT_TRUE (button.listening);
        EXPECT_EQ (button.getButtonText(), "Appuie sur une touche...");

        // The button reports every key as handled while it listens, even the Escape that only
        // cancels, so the key goes no further.
        if (c.key.isValid())
            EXPECT_TRUE (button.keyPressed (c.key));
        else
            button.focusLost (juce::Component::focusChangedByMouseClick);   // a click elsewhere
        EXPECT_FALSE (button.listening);
        EXPECT_EQ (processor->shortcuts.redoKey, c.taken ? c.key : before);
        EXPECT_EQ (button.getButtonText(), processor->shortcuts.redoKey.getTextDescription());
        // The file was deleted before the case, so it exists now only if the key was taken and
        // saved.
        EXPECT_EQ (getShortcutsFile().existsAsFile(), c.taken);
        EXPECT_FALSE (button.keyPressed (juce::KeyPress ('u', ctrl, 0)));   // no longer listening
        editor.reset();
    }
    // Leaves no saved shortcuts behind for the tests that run after this one.
    getShortcutsFile().deleteFile();
}

TEST_F (EditorPages, TheRemoveButtonUnloadsTheInstrumentAndTheSavedProjectForgetsIt)
{
    open();
    auto& e = *editor;
    processor->swapHostedInstrument (std::make_unique<FakeInstrument>());
    // The change callback is called directly because no message loop runs here to deliver it; it
    // enables the button the test is about to use.
    TalvikEditorTestAccess::changeMessage (e);
    ASSERT_TRUE (e.melodyPage.removePluginButton.isEnabled());

    e.melodyPage.removePluginButton.onClick();   // what a click on "X" runs
    EXPECT_EQ (processor->hostedInstrument, nullptr);
    EXPECT_FALSE (processor->hostedInstrumentLoaded.load());
    EXPECT_FLOAT_EQ (parameterValue ("source"), 0.0f);

    // The saved state is turned back into XML to show that the instrument is gone from the project
    // itself and not just from memory, as a HOSTED element would bring it back into the saved
    // data.
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByName ("HOSTED"), nullptr);

    // The buttons are compared after another change callback, which brings them in line with the
    // processor now that it holds no instrument.
    TalvikEditorTestAccess::changeMessage (e);
    EXPECT_FALSE (e.melodyPage.removePluginButton.isEnabled());
    EXPECT_FALSE (e.melodyPage.showPluginButton.isEnabled());
}
