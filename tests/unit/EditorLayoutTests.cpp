// Where every control of the window stands, page by page, at the standard size and with a
// hosted instrument's window below it.

#include "EditorFixture.h"

namespace
{
    struct Placement
    {
        const char* name;
        juce::Component* component;
        juce::Component* parent;
        juce::Rectangle<int> bounds;   // in the parent's coordinates
    };

    // Compares the parent as well as the rectangle, since the same numbers under another parent
    // would mean another place in the window. The trace names the control in a failure message.
    void expectPlacements (const std::vector<Placement>& table)
    {
        for (const auto& p : table)
        {
            SCOPED_TRACE (p.name);
            EXPECT_EQ (p.component->getParentComponent(), p.parent);
            EXPECT_EQ (p.component->getBounds(), p.bounds);
        }
    }

    using R = juce::Rectangle<int>;
}

class EditorLayout : public EditorFixture {};

// The toolbar at y 412 and the timelines at 442 lie within the pages' area but belong to the
// window, so they are given in window coordinates. The timelines end at 442 + 220 = 662, ten
// pixels above the lower edge.
TEST_F (EditorLayout, HeaderToolbarAndTimelinesStandAtTheirRectangles)
{
    open();
    auto& e = *editor;
    EXPECT_EQ (e.getWidth(), 1300);
    EXPECT_EQ (e.getHeight(), 672);

    // Two groups share a rectangle: the three timelines, and the three pages, which fill the 672 -
    // 56 = 616 pixels under the header. Moving one member means moving the others of its group.
    expectPlacements ({
        { "melodyTab", &e.melodyTab, &e, R (180, 12, 90, 32) },
        { "beatboxTab", &e.beatboxTab, &e, R (274, 12, 90, 32) },
        { "infoTab", &e.infoTab, &e, R (368, 12, 54, 32) },
        { "tonicLabel", &e.tonicLabel, &e, R (434, 12, 56, 32) },
        { "tonicBox", &e.tonicBox, &e, R (490, 12, 58, 32) },
        { "scaleLabel", &e.scaleLabel, &e, R (556, 12, 48, 32) },
        { "scaleBox", &e.scaleBox, &e, R (604, 12, 112, 32) },
        { "virtualMidiButton", &e.virtualMidiButton, &e, R (788, 12, 80, 32) },
        { "metroButton", &e.metroButton, &e, R (874, 12, 56, 32) },
        { "recordButton", &e.recordButton, &e, R (936, 12, 76, 32) },
        { "exportWavButton", &e.exportWavButton, &e, R (1016, 12, 82, 32) },
        { "saveButton", &e.saveButton, &e, R (1102, 12, 62, 32) },
        { "dragZone", &e.dragZone, &e, R (1170, 12, 120, 32) },
        { "quantizeLabel", &e.quantizeLabel, &e, R (10, 412, 76, 24) },
        { "quantizeBox", &e.quantizeBox, &e, R (86, 412, 104, 24) },
        { "exportSelectionButton", &e.exportSelectionButton, &e, R (200, 412, 170, 24) },
        { "suggestLoopButton", &e.suggestLoopButton, &e, R (378, 412, 160, 24) },
        { "tempoFitButton", &e.tempoFitButton, &e, R (546, 412, 140, 24) },
        { "arpModeButton", &e.arpModeButton, &e, R (694, 412, 130, 24) },
        { "takeList", &e.takeList, &e, R (832, 412, 170, 24) },
        { "playButton", &e.playButton, &e, R (1010, 412, 60, 24) },
        { "syncButton", &e.syncButton, &e, R (1084, 412, 60, 24) },
        { "tempoSlider", &e.tempoSlider, &e, R (1150, 412, 140, 24) },
        { "rollView", &e.rollView, &e, R (10, 442, 1254, 220) },
        { "takeView", &e.takeView, &e, R (10, 442, 1254, 220) },
        { "drumTakeView", &e.drumTakeView, &e, R (10, 442, 1254, 220) },
        { "levelMeter", &e.levelMeter, &e, R (1272, 442, 18, 220) },
        { "melodyPage", &e.melodyPage, &e, R (0, 56, 1300, 616) },
        { "beatboxPage", &e.beatboxPage, &e, R (0, 56, 1300, 616) },
        { "infoPage", &e.infoPage, &e, R (0, 56, 1300, 616) },
    });
}

// Rectangles here are relative to the page, which starts at y 56 of the window: scopeView at y 36
// is at 92 in the window.
TEST_F (EditorLayout, MelodyPageControlsAndKnobsStandAtTheirRectangles)
{
    open();
    auto& e = *editor;
    auto* page = &e.melodyPage;
    std::vector<Placement> table {
        { "scopeView", &e.scopeView, page, R (22, 36, 576, 84) },
        { "gateLabel", &e.gateLabel, page, R (22, 126, 140, 24) },
        { "gateSlider", &e.gateSlider, page, R (162, 126, 230, 24) },
        { "autoCalibrationButton", &e.autoCalibrationButton, page, R (400, 126, 120, 24) },
        { "micButton", &e.micButton, page, R (526, 126, 72, 24) },
        { "noteView", &e.noteView, page, R (618, 10, 672, 150) },
        { "sourceBox", &e.sourceBox, page, R (22, 184, 150, 32) },
        { "presetBox", &e.presetBox, page, R (180, 184, 160, 32) },
        { "loadPluginButton", &e.loadPluginButton, page, R (352, 184, 210, 32) },
        { "pluginLabel", &e.pluginLabel, page, R (570, 184, 514, 32) },
        { "showPluginButton", &e.showPluginButton, page, R (1090, 184, 150, 32) },
        { "removePluginButton", &e.removePluginButton, page, R (1246, 184, 32, 32) },
        { "dynamicVelocityToggle", &e.dynamicVelocityToggle, page, R (1132, 250, 150, 24) },
        { "dryToggle", &e.dryToggle, page, R (1132, 282, 150, 24) },
        { "soundToggle", &e.soundToggle, page, R (1132, 314, 150, 24) },
    };

    // Knob columns of 111 px from x 18, skipping STABILITE (3) and TENUE (4).
    const int shownKnobs[] = { 0, 1, 2, 5, 6, 7, 8, 9, 10, 11 };
    const char* captions[] = { "OCTAVE", "TRANSPO", "GLIDE", "ATTAQUE", "RELACHE", "FILTRE", "RESONANCE",
                               "RETOUR VOIX", "VOLUME", "CANAL MIDI" };
    // column is the place on screen and shownKnobs gives the index into knobs, so the two hidden
    // knobs leave no gap: column 3 is knob 5, at x 18 + 333 = 351. The last column ends at 1017 +
    // 111 = 1128, just left of the toggles at 1132.
    for (int column = 0; column < 10; ++column)
    {
        auto& knob = e.knobs[(size_t) shownKnobs[column]];
        // Checks that the index leads to the expected knob; with two captions exchanged, the
        // rectangles alone would still match.
        EXPECT_EQ (knob.caption.getText(), captions[column]);
        table.push_back ({ captions[column], &knob.caption, page, R (18 + 111 * column, 246, 111, 16) });
        table.push_back ({ captions[column], &knob.slider, page, R (18 + 111 * column, 262, 111, 80) });
    }
    expectPlacements (table);
}

TEST_F (EditorLayout, BeatboxPageControlsAndSlotsStandAtTheirRectangles)
{
    open (true);
    auto& e = *editor;
    auto* page = &e.beatboxPage;
    std::vector<Placement> table {
        { "beatboxSensitivityLabel", &e.beatboxSensitivityLabel, page, R (22, 29, 84, 26) },
        { "beatboxSensitivitySlider", &e.beatboxSensitivitySlider, page, R (106, 29, 170, 26) },
        { "beatboxHoldLabel", &e.beatboxHoldLabel, page, R (288, 29, 88, 26) },
        { "beatboxHoldSlider", &e.beatboxHoldSlider, page, R (376, 29, 135, 26) },
        { "beatboxChannelLabel", &e.beatboxChannelLabel, page, R (523, 29, 80, 26) },
        { "beatboxChannelSlider", &e.beatboxChannelSlider, page, R (603, 29, 90, 26) },
        { "beatboxMicButton", &e.beatboxMicButton, page, R (705, 29, 64, 26) },
        { "drumSourceBox", &e.drumSourceBox, page, R (781, 29, 175, 26) },
        { "midiToDawButton", &e.midiToDawButton, page, R (966, 29, 80, 26) },
        { "beatboxScope", &e.beatboxScope, page, R (1078, 20, 200, 44) },
    };
    // Two rows of three, 8 pixels apart both ways: 421 + 8 = 429 and 129 + 8 = 137. Slot 4 has
    // column 1 and row 1, so it stands at (439, 219). The lower row ends at y 348 of the page, 404
    // in the window, just above the toolbar at 412.
    for (int i = 0; i < 6; ++i)
        table.push_back ({ "beatSlot", e.beatSlots[(size_t) i].get(), page,
                           R (10 + 429 * (i % 3), 82 + 137 * (i / 3), 421, 129) });
    expectPlacements (table);
}

TEST_F (EditorLayout, InfoPageColumnStandsAtItsRectangles)
{
    open();
    auto& e = *editor;
    auto* page = &e.infoPage;
    // Five pairs of a 20-pixel label and the 28-pixel control under it repeat every 54 pixels from
    // y 48. The column starts 20 pixels right of the manual, which ends at x 952.
    expectPlacements ({
        { "manualText", &e.manualText, page, R (10, 10, 942, 596) },
        { "shortcutsHeading", &e.shortcutsHeading, page, R (972, 14, 306, 28) },
        { "undoKeyLabel", &e.undoKeyLabel, page, R (972, 48, 306, 20) },
        { "undoKeyButton", &e.undoKeyButton, page, R (972, 68, 306, 28) },
        { "redoKeyLabel", &e.redoKeyLabel, page, R (972, 102, 306, 20) },
        { "redoKeyButton", &e.redoKeyButton, page, R (972, 122, 306, 28) },
        { "playKeyLabel", &e.playKeyLabel, page, R (972, 156, 306, 20) },
        { "playKeyButton", &e.playKeyButton, page, R (972, 176, 306, 28) },
        { "freePlacementLabel", &e.freePlacementLabel, page, R (972, 210, 306, 20) },
        { "freePlacementBox", &e.freePlacementBox, page, R (972, 230, 306, 28) },
        { "zoomModifierLabel", &e.zoomModifierLabel, page, R (972, 264, 306, 20) },
        { "zoomModifierBox", &e.zoomModifierBox, page, R (972, 284, 306, 28) },
        { "defaultShortcutsButton", &e.defaultShortcutsButton, page, R (972, 328, 306, 28) },
    });
    EXPECT_TRUE (e.manualText.isReadOnly());
    EXPECT_EQ (e.undoKeyButton.getButtonText(), juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0).getTextDescription());
    EXPECT_EQ (e.freePlacementBox.getText(), "Alt");
    EXPECT_EQ (e.zoomModifierBox.getText(), "Ctrl");
}

TEST_F (EditorLayout, StabilityAndHoldHaveNoVisibleControlButStayBound)
{
    open();
    // The passes lay the window out again and visit pages 0, 1 and 0, as either step could make
    // the two knobs visible. isVisible reads a component's own flag and not its parents', so a
    // hidden page cannot make the check pass.
    for (int pass = 0; pass < 3; ++pass)
    {
        editor->resized();
        editor->setPage (pass % 2);
        for (int knob : { 3, 4 })
        {
            EXPECT_FALSE (editor->knobs[(size_t) knob].slider.isVisible());
            EXPECT_FALSE (editor->knobs[(size_t) knob].caption.isVisible());
        }
    }
    // The hidden slider still has to follow its parameter, and at once, since no message loop runs
    // before the check.
    setParameter ("stability", 77.0f);
    EXPECT_NEAR (editor->knobs[3].slider.getValue(), 77.0, 1e-6);
}

TEST_F (EditorLayout, AHostedEditorWidensTheHeaderOnlyAndIsCentredBelow)
{
    struct Case { int width, height, windowWidth, windowHeight, hostedX, dragZoneRight; };
    // The window takes the larger of 1300 and the hosted width, and 672 plus the hosted height:
    // 672 + 400 = 1072. The 800-pixel editor is centred at (1300 - 800) / 2 = 250, while the
    // 1600-pixel one fills the width from 0. dragZone stays 10 pixels from the right edge: 1600 -
    // 10 = 1590.
    const Case cases[] = { { 1600, 400, 1600, 1072, 0, 1590 }, { 800, 300, 1300, 972, 250, 1290 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        open();
        auto& e = *editor;
        // JUCE's generic editor on the same processor plays the instrument's window here, so no
        // plugin has to be loaded.
        e.hostedEditor = std::make_unique<juce::GenericAudioProcessorEditor> (*processor);
        e.hostedEditor->setSize (c.width, c.height);
        e.addAndMakeVisible (*e.hostedEditor);
        e.fitToHostedEditor();

        EXPECT_EQ (e.getWidth(), c.windowWidth);
        EXPECT_EQ (e.getHeight(), c.windowHeight);
        EXPECT_EQ (e.hostedEditor->getPosition(), juce::Point<int> (c.hostedX, 672));
        EXPECT_EQ (e.dragZone.getRight(), c.dragZoneRight);
        // The page, the toolbar and the timelines keep their 1300-pixel layout even in the
        // 1600-pixel window.
        EXPECT_EQ (e.melodyPage.getBounds(), R (0, 56, 1300, 616));
        EXPECT_EQ (e.tempoSlider.getBounds(), R (1150, 412, 140, 24));
        EXPECT_EQ (e.rollView.getBounds(), R (10, 442, 1254, 220));

        // Takes the hosted editor out of the window before deleting it; the second fit, with none
        // left, must bring back the standard size.
        e.removeChildComponent (e.hostedEditor.get());
        e.hostedEditor.reset();
        e.fitToHostedEditor();
        EXPECT_EQ (e.getBounds().getWidth(), 1300);
        EXPECT_EQ (e.getBounds().getHeight(), 672);
        // Closes the window before the next open replaces the processor it refers to.
        editor.reset();
    }
}
