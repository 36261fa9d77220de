// The palette on screen: pixel probes of the editor's and the controls' drawing, and the
// fonts the look and feel hands out.

#include "tests/unit/EditorFixture.h"
#include "ui/look/QelLookAndFeel.h"

namespace
{
    /** Draws a component with the look and feel onto an opaque background. */
    juce::Image render (juce::Component& c, juce::Colour background = Palette::background)
    {
        // The image takes the component's size, so the caller has to set its bounds first. Pixel
        // coordinates in the tests are then the component's own.
        juce::Image image (juce::Image::RGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (background);
        c.paintEntireComponent (g, true);
        return image;
    }

    ::testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance = 2)
    {
        // The distance is the largest difference in one of the three channels, and alpha is
        // ignored. A pixel off by 2 in red and 2 in blue still passes the default tolerance, one
        // off by 3 in green alone does not.
        const int d = juce::jmax (std::abs (actual.getRed() - expected.getRed()),
                                  std::abs (actual.getGreen() - expected.getGreen()),
                                  std::abs (actual.getBlue() - expected.getBlue()));
        if (d <= tolerance)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "pixel " << actual.toDisplayString (false)
                                             << " expected " << expected.toDisplayString (false);
    }
}

// Adds nothing to EditorFixture; it gives the tests their suite name and lets them use the
// fixture's members.
class LookAndFeel : public EditorFixture {};

TEST_F (LookAndFeel, TheWindowIsPaintedInThePalette)
{
    // The probes go through `editor`, so the window has to be opened first.
    open();
    struct Probe { const char* what; int page, x, y; juce::Colour colour; };
    const Probe probes[] = {
        { "window background", 0, 5, 300, Palette::background },
        { "header line", 0, 650, 56, Palette::border },
        { "header top, gradient start", 0, 650, 0, Palette::panel },
        { "input panel fill", 0, 300, 212, Palette::panelFill },
        { "input panel outline", 0, 300, 66, Palette::border },
        { "beatbox settings panel fill", 1, 1060, 100, Palette::panelFill },
        { "logo", 0, 14, 28, Palette::accent },
        { "sound row between buttons", 0, 800, 240, Palette::panelFill },
    };
    for (const auto& p : probes)
    {
        SCOPED_TRACE (p.what);
        // The page is chosen before the snapshot because a probe's coordinates hold for its own
        // page only. The snapshot covers the whole editor at scale 1, so x and y are editor
        // coordinates.
        editor->setPage (p.page);
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true);
        EXPECT_TRUE (near (image.getPixelAt (p.x, p.y), p.colour));
    }
}

TEST_F (LookAndFeel, TextButtonsFillAndOutlineFollowTheirState)
{
    QelLookAndFeel lf;
    juce::TextButton button ("X");
    button.setLookAndFeel (&lf);
    button.setSize (60, 24);
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::red);   // never used for the fill

    struct Case { bool on, highlighted, down; juce::Colour fill, outline; };
    // The fills for the on state are translucent (alpha 0x59, 89 of 255), so the expected colour
    // is that fill laid over the background the image is cleared to below.
    const Case cases[] = {
        { false, false, false, Palette::panel, Palette::border },
        { false, true, false, Palette::panel.brighter (0.08f), Palette::accent },
        { true, false, false, Palette::background.overlaidWith (juce::Colour (0x591a8fd0)), Palette::accent },
        { true, true, true, Palette::background.overlaidWith (juce::Colour (0x5945a4d8)), Palette::accent },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (int (c.on)) + juce::String (int (c.highlighted)) + juce::String (int (c.down)));
        button.setToggleState (c.on, juce::dontSendNotification);
        // Each case gets a fresh image: a translucent fill drawn over the previous case's pixels
        // would give another colour.
        juce::Image image (juce::Image::RGB, 60, 24, true);
        juce::Graphics g (image);
        g.fillAll (Palette::background);
        // Calling the drawing method directly lets the test pass hover and press as plain flags,
        // with no mouse. The toggle state is not an argument and is set on the button beforehand.
        // Red is passed as the background colour so that a fill using it would fail the probe.
        lf.drawButtonBackground (g, button, juce::Colours::red, c.highlighted, c.down);
        EXPECT_TRUE (near (image.getPixelAt (6, 12), c.fill));
        // The probe lies on the top edge, where the outline can blend with its surroundings, hence
        // the wide tolerance.
        EXPECT_TRUE (near (image.getPixelAt (30, 0), c.outline, 40));
    }
    // Hovered and pressed while on: 0x591a8fd0 brightened by 0.08, then by 0.15, alpha kept.
    EXPECT_EQ (QelLookAndFeel::buttonFill (true, true, true).getARGB(), 0x5945a4d8u);
    button.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeel, TickBoxesComboArrowsAndSlidersUseTheirColours)
{
    QelLookAndFeel lf;

    juce::ToggleButton tick ("Son des notes");
    tick.setLookAndFeel (&lf);
    tick.setBounds (0, 0, 150, 24);
    EXPECT_TRUE (near (render (tick).getPixelAt (12, 12), Palette::panel));
    tick.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (near (render (tick).getPixelAt (12, 12), Palette::accent));

    juce::ComboBox box;
    box.setLookAndFeel (&lf);
    box.setBounds (0, 0, 104, 24);
    const auto boxImage = render (box);
    // The arrow is probed 14 pixels in from the right edge. The second probe, at x = 40, is in the
    // body of the box, where no text lies because no item was added.
    EXPECT_TRUE (near (boxImage.getPixelAt (104 - 14, 11), Palette::accent));
    EXPECT_TRUE (near (boxImage.getPixelAt (40, 12), Palette::panel));

    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&lf);
    slider.setBounds (0, 0, 200, 24);
    slider.setRange (0.0, 1.0);
    slider.setValue (0.0);
    // At its minimum no part of the track is accent; the handle sits on the position.
    const auto atMin = render (slider);
    // The probes start at x = 20 to stay clear of the handle at the left end. As the match must
    // fail here, the tolerance of 20 makes the check stricter: even a colour close to accent is
    // refused.
    for (int x = 20; x < 190; x += 10)
        EXPECT_FALSE (near (atMin.getPixelAt (x, 12), Palette::accent, 20)) << x;
    slider.setValue (1.0);
    // At the maximum the handle is at the right end, so the middle of the slider shows the filled
    // track alone.
    EXPECT_TRUE (near (render (slider).getPixelAt (100, 12), Palette::accent));

    tick.setLookAndFeel (nullptr);
    box.setLookAndFeel (nullptr);
    slider.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeel, DrawPanelFillsAndOutlinesInThePalette)
{
    juce::Image image (juce::Image::RGB, 100, 60, true);
    juce::Graphics g (image);
    // Black differs from the panel's colours, so the corner probe can tell that the rounded shape
    // leaves that pixel uncovered.
    g.fillAll (juce::Colours::black);
    drawPanel (g, { 0.0f, 0.0f, 100.0f, 60.0f });
    EXPECT_TRUE (near (image.getPixelAt (50, 30), Palette::panelFill));
    EXPECT_TRUE (near (image.getPixelAt (50, 0), Palette::border, 30));
    EXPECT_TRUE (near (image.getPixelAt (0, 0), juce::Colours::black, 30));   // the rounded corner
}

TEST_F (LookAndFeel, LabelsWithAFontOfTheirOwnKeepIt)
{
    QelLookAndFeel lf;

    juce::Label plain;
    // A font set in the usual way does not count: the look and feel answers with its common 13
    // point plain font, despite the 30 point bold one here.
    plain.setFont (juce::Font (30.0f, juce::Font::bold));
    const auto common = lf.getLabelFont (plain);
    EXPECT_FLOAT_EQ (common.getHeight(), 13.0f);
    EXPECT_FALSE (common.isBold());

    juce::Label heading;
    // Only a font given through setOwnLabelFont comes back from getLabelFont unchanged.
    setOwnLabelFont (heading, makeFont (14.0f, true));
    const auto own = lf.getLabelFont (heading);
    EXPECT_FLOAT_EQ (own.getHeight(), 14.0f);
    EXPECT_TRUE (own.isBold());

    // The button height of 80 does not scale the text. The temporary button lives until the end of
    // the full expression, so the reference stays valid during the call.
    EXPECT_FLOAT_EQ (lf.getTextButtonFont (*std::make_unique<juce::TextButton>(), 80).getHeight(), 13.0f);
}

TEST_F (LookAndFeel, TheWindowsHeadingsAndInstrumentNameKeepTheirFonts)
{
    open();
    struct Case { const char* name; juce::Label* label; float height; bool bold; };
    // The table mixes labels with fonts of their own and one, GAMME, that expects the same height
    // and weight as the common font. The pointers lead into the editor's members and are valid as
    // long as it lives.
    const Case cases[] = {
        { "RACCOURCIS", &editor->infoPage.shortcuts.shortcutsHeading, 14.0f, true },
        { "instrument name", &editor->melodyPage.pluginLabel, 14.0f, true },
        { "knob caption", &editor->melodyPage.knobs[0].caption, 11.0f, true },
        { "QUANTIZE", &editor->toolbar.quantizeLabel, 12.0f, false },
        { "SENSIBILITE (beatbox)", &editor->beatboxPage.beatboxSensitivityLabel, 12.0f, true },
        { "GAMME", &editor->header.scaleLabel, 13.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The font is asked of the editor's look and feel, not of the label, whose own getFont()
        // can differ from what getLabelFont returns.
        const auto font = editor->getLookAndFeel().getLabelFont (*c.label);
        EXPECT_FLOAT_EQ (font.getHeight(), c.height);
        EXPECT_EQ (font.isBold(), c.bold);
    }
}
