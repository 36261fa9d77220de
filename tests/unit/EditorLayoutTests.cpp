// Where every control of the window stands, page by page, at the standard size and with a
// hosted instrument's window below it.

#include "tests/unit/EditorFixture.h"

namespace
{
    // One row of a layout table: a control, the rectangle it must fill and the component that
    // rectangle is measured in. The pointers are borrowed from the open window, so a table must
    // not be used after the window is destroyed.
    struct Placement
    {
        const char* name;
        juce::Component* component;
        juce::Component* frame;        // the window or the page the rectangle is measured in
        juce::Rectangle<int> bounds;   // in the frame's coordinates
        juce::Component* part = nullptr;   // the part of the frame that holds the control; none: the frame itself
    };

    // Checks each row in two steps: first that the control sits in the expected parent, then that
    // its bounds, converted from that parent to the frame, equal the table's rectangle. A control
    // nested in a part therefore keeps its row in window or page coordinates, and the row still
    // holds if the part's own origin moves while the control stays put on screen.
    void expectPlacements (const std::vector<Placement>& table)
    {
        for (const auto& p : table)
        {
            // All rows fail on the same source lines, so the trace is what tells which control a
            // failure belongs to.
            SCOPED_TRACE (p.name);
            auto* parent = p.component->getParentComponent();
            EXPECT_EQ (parent, p.part != nullptr ? p.part : p.frame);
            if (p.part != nullptr)
            {
                // Only one level of nesting is accepted: the part has to be a direct child of the
                // frame. Without this check a part moved into another container could still give
                // matching rectangles.
                EXPECT_EQ (p.part->getParentComponent(), p.frame);
            }
            // The control's bounds are relative to its parent, so they are converted before the
            // comparison. When the parent is the frame itself the conversion changes nothing.
            EXPECT_EQ (p.frame->getLocalArea (parent, p.component->getBounds()), p.bounds);
        }
    }

    using R = juce::Rectangle<int>;
}

class EditorLayout : public EditorFixture {};

// Rectangles are in window coordinates. The three pages share one rectangle that starts under the
// 56 px header and reaches the bottom edge, 56 + 616 = 672, so the toolbar and the timelines lie
// within the area a page spans.
TEST_F (EditorLayout, HeaderToolbarAndTimelinesStandAtTheirRectangles)
{
    open();
    auto& e = *editor;
    // The size comes first because every rectangle below assumes it: the right margin of 10 px,
    // for example, puts the end of dragZone at 1170 + 120 = 1290.
    EXPECT_EQ (e.getWidth(), 1300);
    EXPECT_EQ (e.getHeight(), 672);

    // rollView, takeView and drumTakeView are expected at the same rectangle, as they are stacked
    // and not placed side by side. The level meter follows 8 px after them: 10 + 1254 = 1264, then
    // 1272. The hidden pages are checked too, so layout has to run for them as well as for the
    // visible one.
    expectPlacements ({
        { "melodyTab", &e.header.melodyTab, &e, R (180, 12, 90, 32), &e.header },
        { "beatboxTab", &e.header.beatboxTab, &e, R (274, 12, 90, 32), &e.header },
        { "infoTab", &e.header.infoTab, &e, R (368, 12, 54, 32), &e.header },
        { "tonicLabel", &e.header.tonicLabel, &e, R (434, 12, 56, 32), &e.header },
        { "tonicBox", &e.header.tonicBox, &e, R (490, 12, 58, 32), &e.header },
        { "scaleLabel", &e.header.scaleLabel, &e, R (556, 12, 48, 32), &e.header },
        { "scaleBox", &e.header.scaleBox, &e, R (604, 12, 112, 32), &e.header },
        { "virtualMidiButton", &e.header.virtualMidiButton, &e, R (788, 12, 80, 32), &e.header },
        { "metroButton", &e.header.metroButton, &e, R (874, 12, 56, 32), &e.header },
        { "recordButton", &e.header.recordButton, &e, R (936, 12, 76, 32), &e.header },
        { "exportWavButton", &e.header.exportWavButton, &e, R (1016, 12, 82, 32), &e.header },
        { "saveButton", &e.header.saveButton, &e, R (1102, 12, 62, 32), &e.header },
        { "dragZone", &e.header.dragZone, &e, R (1170, 12, 120, 32), &e.header },
        { "quantizeLabel", &e.toolbar.quantizeLabel, &e, R (10, 412, 76, 24), &e.toolbar },
        { "quantizeBox", &e.toolbar.quantizeBox, &e, R (86, 412, 104, 24), &e.toolbar },
        { "exportSelectionButton", &e.toolbar.exportSelectionButton, &e, R (200, 412, 170, 24), &e.toolbar },
        { "suggestLoopButton", &e.toolbar.suggestLoopButton, &e, R (378, 412, 160, 24), &e.toolbar },
        { "tempoFitButton", &e.toolbar.tempoFitButton, &e, R (546, 412, 140, 24), &e.toolbar },
        { "arpModeButton", &e.toolbar.arpModeButton, &e, R (694, 412, 130, 24), &e.toolbar },
        { "takeList", &e.toolbar.takeList, &e, R (832, 412, 170, 24), &e.toolbar },
        { "playButton", &e.toolbar.playButton, &e, R (1010, 412, 60, 24), &e.toolbar },
        { "syncButton", &e.toolbar.syncButton, &e, R (1084, 412, 60, 24), &e.toolbar },
        { "tempoSlider", &e.toolbar.tempoSlider, &e, R (1150, 412, 140, 24), &e.toolbar },
        { "rollView", &e.timeline.rollView, &e, R (10, 442, 1254, 220), &e.timeline },
        { "takeView", &e.timeline.takeView, &e, R (10, 442, 1254, 220), &e.timeline },
        { "drumTakeView", &e.timeline.drumTakeView, &e, R (10, 442, 1254, 220), &e.timeline },
        { "levelMeter", &e.timeline.levelMeter, &e, R (1272, 442, 18, 220), &e.timeline },
        { "melodyPage", &e.melodyPage, &e, R (0, 56, 1300, 616) },
        { "beatboxPage", &e.beatboxPage, &e, R (0, 56, 1300, 616) },
        { "infoPage", &e.infoPage, &e, R (0, 56, 1300, 616) },
    });
}

// Rectangles here are relative to the page, which begins 56 px down the window; a control at y 184
// on the page is at y 240 in the window.
TEST_F (EditorLayout, MelodyPageControlsAndKnobsStandAtTheirRectangles)
{
    open();
    auto& e = *editor;
    auto* page = &e.melodyPage;
    std::vector<Placement> table {
        { "scopeView", &e.melodyPage.scopeView, page, R (22, 36, 576, 84) },
        { "gateLabel", &e.melodyPage.gateLabel, page, R (22, 126, 140, 24) },
        { "gateSlider", &e.melodyPage.gateSlider, page, R (162, 126, 230, 24) },
        { "autoCalibrationButton", &e.melodyPage.autoCalibrationButton, page, R (400, 126, 120, 24) },
        { "micButton", &e.melodyPage.micButton, page, R (526, 126, 72, 24) },
        { "noteView", &e.melodyPage.noteView, page, R (618, 10, 672, 150) },
        { "sourceBox", &e.melodyPage.sourceBox, page, R (22, 184, 150, 32) },
        { "presetBox", &e.melodyPage.presetBox, page, R (180, 184, 160, 32) },
        { "loadPluginButton", &e.melodyPage.loadPluginButton, page, R (352, 184, 210, 32) },
        { "pluginLabel", &e.melodyPage.pluginLabel, page, R (570, 184, 514, 32) },
        { "showPluginButton", &e.melodyPage.showPluginButton, page, R (1090, 184, 150, 32) },
        { "removePluginButton", &e.melodyPage.removePluginButton, page, R (1246, 184, 32, 32) },
        { "dynamicVelocityToggle", &e.melodyPage.dynamicVelocityToggle, page, R (1132, 250, 150, 24) },
        { "dryToggle", &e.melodyPage.dryToggle, page, R (1132, 282, 150, 24) },
        { "soundToggle", &e.melodyPage.soundToggle, page, R (1132, 314, 150, 24) },
    };

    // Knob columns of 111 px from x 18, skipping STABILITE (3) and TENUE (4).
    const int shownKnobs[] = { 0, 1, 2, 5, 6, 7, 8, 9, 10, 11 };
    // Captions follow the order of shownKnobs, not the knob indices, so both arrays must be
    // changed together and keep the same length as the loop below.
    const char* captions[] = { "OCTAVE", "TRANSPO", "GLIDE", "ATTAQUE", "RELACHE", "FILTRE", "RESONANCE",
                               "RETOUR VOIX", "VOLUME", "CANAL MIDI" };
    // The column decides the position and shownKnobs decides which knob stands there. Column 3
    // holds knob 5, ATTAQUE, at x = 18 + 111 * 3 = 351, so the two skipped knobs leave no gap. The
    // last column ends at 18 + 111 * 10 = 1128, just before the toggles at 1132.
    for (int column = 0; column < 10; ++column)
    {
        auto& knob = e.melodyPage.knobs[(size_t) shownKnobs[column]];
        EXPECT_EQ (knob.caption.getText(), captions[column]);
        // The caption and the slider share a trace name; their heights, 16 and 80, tell them apart
        // in a failure. The slider starts where the caption ends, 246 + 16 = 262.
        table.push_back ({ captions[column], &knob.caption, page, R (18 + 111 * column, 246, 111, 16) });
        table.push_back ({ captions[column], &knob.slider, page, R (18 + 111 * column, 262, 111, 80) });
    }
    expectPlacements (table);
}

// The window is opened with the beatbox engine, so this page is the one showing while it is
// measured.
TEST_F (EditorLayout, BeatboxPageControlsAndSlotsStandAtTheirRectangles)
{
    open (true);
    auto& e = *editor;
    auto* page = &e.beatboxPage;
    std::vector<Placement> table {
        { "beatboxSensitivityLabel", &e.beatboxPage.beatboxSensitivityLabel, page, R (22, 29, 84, 26) },
        { "beatboxSensitivitySlider", &e.beatboxPage.beatboxSensitivitySlider, page, R (106, 29, 170, 26) },
        { "beatboxHoldLabel", &e.beatboxPage.beatboxHoldLabel, page, R (288, 29, 88, 26) },
        { "beatboxHoldSlider", &e.beatboxPage.beatboxHoldSlider, page, R (376, 29, 135, 26) },
        { "beatboxChannelLabel", &e.beatboxPage.beatboxChannelLabel, page, R (523, 29, 80, 26) },
        { "beatboxChannelSlider", &e.beatboxPage.beatboxChannelSlider, page, R (603, 29, 90, 26) },
        { "beatboxMicButton", &e.beatboxPage.beatboxMicButton, page, R (705, 29, 64, 26) },
        { "drumSourceBox", &e.beatboxPage.drumSourceBox, page, R (781, 29, 175, 26) },
        { "midiToDawButton", &e.beatboxPage.midiToDawButton, page, R (966, 29, 80, 26) },
        { "beatboxScope", &e.beatboxPage.beatboxScope, page, R (1078, 20, 200, 44) },
    };
    // Slots fill three columns and two rows, left to right and then down. Steps of 429 and 137
    // leave 8 px between slots of 421 by 129. Slot 4 is in column 4 % 3 = 1 and row 4 / 3 = 1,
    // which gives x = 10 + 429 = 439 and y = 82 + 137 = 219.
    for (int i = 0; i < 6; ++i)
        table.push_back ({ "beatSlot", e.beatboxPage.beatSlots[(size_t) i].get(), page,
                           R (10 + 429 * (i % 3), 82 + 137 * (i / 3), 421, 129) });
    expectPlacements (table);
}

// The window opens on the melody page and is never switched, so the info page must already be laid
// out while hidden. Every control but manualText sits in the shortcuts part, yet its rectangle is
// given in page coordinates.
TEST_F (EditorLayout, InfoPageColumnStandsAtItsRectangles)
{
    open();
    auto& e = *editor;
    auto* page = &e.infoPage;
    expectPlacements ({
        { "manualText", &e.infoPage.manualText, page, R (10, 10, 942, 596) },
        { "shortcutsHeading", &e.infoPage.shortcuts.shortcutsHeading, page, R (972, 14, 306, 28), &e.infoPage.shortcuts },
        { "undoKeyLabel", &e.infoPage.shortcuts.undoKeyLabel, page, R (972, 48, 306, 20), &e.infoPage.shortcuts },
        { "undoKeyButton", &e.infoPage.shortcuts.undoKeyButton, page, R (972, 68, 306, 28), &e.infoPage.shortcuts },
        { "redoKeyLabel", &e.infoPage.shortcuts.redoKeyLabel, page, R (972, 102, 306, 20), &e.infoPage.shortcuts },
        { "redoKeyButton", &e.infoPage.shortcuts.redoKeyButton, page, R (972, 122, 306, 28), &e.infoPage.shortcuts },
        { "playKeyLabel", &e.infoPage.shortcuts.playKeyLabel, page, R (972, 156, 306, 20), &e.infoPage.shortcuts },
        { "playKeyButton", &e.infoPage.shortcuts.playKeyButton, page, R (972, 176, 306, 28), &e.infoPage.shortcuts },
        { "freePlacementLabel", &e.infoPage.shortcuts.freePlacementLabel, page, R (972, 210, 306, 20), &e.infoPage.shortcuts },
        { "freePlacementBox", &e.infoPage.shortcuts.freePlacementBox, page, R (972, 230, 306, 28), &e.infoPage.shortcuts },
        { "zoomModifierLabel", &e.infoPage.shortcuts.zoomModifierLabel, page, R (972, 264, 306, 20), &e.infoPage.shortcuts },
        { "zoomModifierBox", &e.infoPage.shortcuts.zoomModifierBox, page, R (972, 284, 306, 28), &e.infoPage.shortcuts },
        { "defaultShortcutsButton", &e.infoPage.shortcuts.defaultShortcutsButton, page, R (972, 328, 306, 28), &e.infoPage.shortcuts },
    });
    EXPECT_TRUE (e.infoPage.manualText.isReadOnly());
    // The expected text is built with the same JUCE description the button shows, so the check
    // does not depend on how JUCE spells the key.
    EXPECT_EQ (e.infoPage.shortcuts.undoKeyButton.getButtonText(), juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0).getTextDescription());
    EXPECT_EQ (e.infoPage.shortcuts.freePlacementBox.getText(), "Alt");
    EXPECT_EQ (e.infoPage.shortcuts.zoomModifierBox.getText(), "Ctrl");
}

// These two knobs exist only to keep their parameters bound. Neither a new layout nor a change of
// page may bring them back into view.
TEST_F (EditorLayout, StabilityAndHoldHaveNoVisibleControlButStayBound)
{
    open();
    // The passes visit pages 0, 1 and 0, each after a fresh layout, so both the layout and the
    // return to the melody page get a chance to show the knobs again.
    for (int pass = 0; pass < 3; ++pass)
    {
        editor->resized();
        editor->setPage (pass % 2);
        for (int knob : { 3, 4 })
        {
            // isVisible reads the component's own flag and ignores its parents, so the check means
            // something even on the pass where the whole melody page is hidden.
            EXPECT_FALSE (editor->melodyPage.knobs[(size_t) knob].slider.isVisible());
            EXPECT_FALSE (editor->melodyPage.knobs[(size_t) knob].caption.isVisible());
        }
    }
    // Being hidden must not cut the binding: knob 3 still follows a change made through the
    // parameter, without the message loop having to run.
    setParameter ("stability", 77.0f);
    EXPECT_NEAR (editor->melodyPage.knobs[3].slider.getValue(), 77.0, 1e-6);
}

// The window grows to the larger of 1300 and the hosted width, and by the hosted height below 672.
// The pages, the toolbar and the timelines keep their standard rectangles.
TEST_F (EditorLayout, AHostedEditorWidensTheHeaderOnlyAndIsCentredBelow)
{
    struct Case { int width, height, windowWidth, windowHeight, hostedX, dragZoneRight; };
    // One hosted window is wider than the standard 1300 and one is narrower. The first gives 672 +
    // 400 = 1072 in height and starts at x 0; the second keeps the width and is centred at (1300 -
    // 800) / 2 = 250.
    const Case cases[] = { { 1600, 400, 1600, 1072, 0, 1590 }, { 800, 300, 1300, 972, 250, 1290 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        open();
        auto& e = *editor;
        // Any editor with a settable size will do as the hosted window, so JUCE's generic one is
        // built on the fixture's own processor. Its size must be set before fitToHostedEditor,
        // which derives the window size from it.
        e.hostedEditor = std::make_unique<juce::GenericAudioProcessorEditor> (*processor);
        e.hostedEditor->setSize (c.width, c.height);
        e.addAndMakeVisible (*e.hostedEditor);
        e.fitToHostedEditor();

        EXPECT_EQ (e.getWidth(), c.windowWidth);
        EXPECT_EQ (e.getHeight(), c.windowHeight);
        EXPECT_EQ (e.hostedEditor->getPosition(), juce::Point<int> (c.hostedX, 672));
        // The drag zone stays 10 px from the right edge of the window, so it moves with the width:
        // 1590 for 1600.
        EXPECT_EQ (e.header.dragZone.getRight(), c.dragZoneRight);
        EXPECT_EQ (e.melodyPage.getBounds(), R (0, 56, 1300, 616));
        EXPECT_EQ (e.getLocalArea (&e.toolbar, e.toolbar.tempoSlider.getBounds()), R (1150, 412, 140, 24));
        EXPECT_EQ (e.getLocalArea (&e.timeline, e.timeline.rollView.getBounds()), R (10, 442, 1254, 220));

        // With no hosted window left, the same call has to bring back the standard size, also from
        // the wider case.
        e.removeChildComponent (e.hostedEditor.get());
        e.hostedEditor.reset();
        e.fitToHostedEditor();
        EXPECT_EQ (e.getBounds().getWidth(), 1300);
        EXPECT_EQ (e.getBounds().getHeight(), 672);
        // open() replaces the processor before the window, so the old window must go first or it
        // would outlive the processor it refers to.
        editor.reset();
    }
}
