/*
 * Draws the window's controls in two ways. The constructor hands palette colours to the framework
 * for what it still paints itself, such as popup menus and button texts. The overrides paint
 * buttons, tick boxes, combo boxes and sliders straight from Palette, so a colour id changed on
 * one of those controls does not alter the shapes drawn here. They work from the size, state and
 * position they are given and keep nothing between calls.
 */
#include "ui/look/QelLookAndFeel.h"

QelLookAndFeel::QelLookAndFeel()
{
    setColour (juce::ResizableWindow::backgroundColourId, Palette::background);
    setColour (juce::Label::textColourId, Palette::text);
    setColour (juce::ComboBox::backgroundColourId, Palette::panel);
    setColour (juce::ComboBox::textColourId, Palette::text);
    setColour (juce::ComboBox::outlineColourId, Palette::border);
    setColour (juce::ComboBox::arrowColourId, Palette::accent);
    setColour (juce::PopupMenu::backgroundColourId, Palette::panelFill);
    setColour (juce::PopupMenu::textColourId, Palette::text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Palette::accent2);
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
    setColour (juce::TextButton::buttonColourId, Palette::panel);
    setColour (juce::TextButton::buttonOnColourId, Palette::accent2);
    setColour (juce::TextButton::textColourOffId, Palette::text);
    setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    setColour (juce::Slider::textBoxTextColourId, Palette::text);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::ToggleButton::textColourId, Palette::text);
    setColour (juce::ToggleButton::tickColourId, Palette::accent);
}

juce::Colour QelLookAndFeel::buttonFill (bool on, bool highlighted, bool down)
{
    // Alpha 0x59 is 89 of 255, about 35 %, so a button that is on lets what lies behind it show
    // through; one that is off is opaque.
    auto fill = on ? Palette::accent2.withAlpha ((juce::uint8) 0x59) : Palette::panel;
    // The two steps add up: a button hovered and pressed is brightened by 0.08, then by 0.15.
    if (highlighted)
        fill = fill.brighter (0.08f);
    if (down)
        fill = fill.brighter (0.15f);
    return fill;
}

// The colour the framework passes is ignored; the fill depends on the button's state alone.
// Hovering changes the outline's colour, but only the on state thickens it.
void QelLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                           bool highlighted, bool down)
{
    const auto area = juce::Rectangle<float> (0.5f, 0.5f, juce::jmax (0.0f, (float) button.getWidth() - 1.0f),
                                              juce::jmax (0.0f, (float) button.getHeight() - 1.0f));
    const bool on = button.getToggleState();

    g.setColour (buttonFill (on, highlighted, down));
    g.fillRoundedRectangle (area, 5.0f);

    g.setColour (on || highlighted ? Palette::accent : Palette::border);
    g.drawRoundedRectangle (area, 5.0f, on ? 1.6f : 1.0f);
}

juce::Font QelLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return makeFont (13.0f, true);
}

void QelLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool)
{
    const int width = button.getWidth(), height = button.getHeight();
    // The tick box takes its width from the shorter side and the text starts after it. A 120 x 24
    // button gives s = 24: a 14 px box at 5, an 8 px tick at 8, and text from x = 28 with 92 px
    // left.
    const float s = (float) juce::jmin (width, height);

    const auto box = juce::Rectangle<float> (5.0f, 5.0f, juce::jmax (0.0f, s - 10.0f), juce::jmax (0.0f, (float) height - 10.0f));
    g.setColour (Palette::panel);
    g.fillRoundedRectangle (box, 3.0f);
    g.setColour (highlighted ? Palette::accent : Palette::border);
    g.drawRoundedRectangle (box, 3.0f, 1.0f);

    if (button.getToggleState())
    {
        g.setColour (Palette::accent);
        g.fillRoundedRectangle ({ 8.0f, 8.0f, juce::jmax (0.0f, s - 16.0f), juce::jmax (0.0f, (float) height - 16.0f) }, 2.0f);
    }

    g.setColour (Palette::text);
    g.setFont (makeFont (13.0f, false));
    const int textX = (int) s + 4;
    // The last argument ends a text that is too long with an ellipsis; the width is held at 0 when
    // the button is narrower than the text's start.
    g.drawText (button.getButtonText(), juce::Rectangle<int> (textX, 0, juce::jmax (0, width - textX), height),
                juce::Justification::centredLeft, true);
}

void QelLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox&)
{
    const auto area = juce::Rectangle<float> (0.5f, 0.5f, juce::jmax (0.0f, (float) width - 1.0f),
                                              juce::jmax (0.0f, (float) height - 1.0f));
    g.setColour (Palette::panel);
    g.fillRoundedRectangle (area, 5.0f);
    g.setColour (Palette::border);
    g.drawRoundedRectangle (area, 5.0f, 1.0f);

    const float w = (float) width, mid = (float) height / 2.0f;
    juce::Path arrow;
    // The arrow keeps a fixed distance from the right edge, whatever button area the framework
    // passes. At 100 x 24 it spans x 82 to 90, with its base at y = 10 and its tip at (86, 15).
    arrow.addTriangle (w - 18.0f, mid - 2.0f, w - 10.0f, mid - 2.0f, w - 14.0f, mid + 3.0f);
    g.setColour (Palette::accent);
    g.fillPath (arrow);
}

juce::Font QelLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return makeFont (14.0f, false);
}

// Labels are drawn with the font returned here, so one set through Label::setFont alone does not
// show; it has to go through setOwnLabelFont.
juce::Font QelLookAndFeel::getLabelFont (juce::Label& label)
{
    // Labels that were given a font of their own keep it; all others share the common size.
    if (hasOwnLabelFont (label))
        return label.getFont();
    return makeFont (13.0f, false);
}

// sliderPos is a pixel position, not a proportion. With x = 10 and sliderPos = 60 the filled part
// is 50 px long and the thumb covers 55 to 65. The style is not looked at: the bar is horizontal
// and has one thumb.
void QelLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                       float sliderPos, float, float, juce::Slider::SliderStyle, juce::Slider&)
{
    const float cy = (float) y + (float) height / 2.0f;

    g.setColour (Palette::border);
    g.fillRoundedRectangle ({ (float) x, cy - 3.0f, (float) width, 6.0f }, 3.0f);

    g.setColour (Palette::accent);
    g.fillRoundedRectangle ({ (float) x, cy - 3.0f, juce::jmax (0.0f, sliderPos - (float) x), 6.0f }, 3.0f);

    g.setColour (Palette::text);
    g.fillRoundedRectangle ({ sliderPos - 5.0f, cy - 9.0f, 10.0f, 18.0f }, 3.0f);
}

void QelLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                       float proportion, float startAngle, float endAngle, juce::Slider&)
{
    // Leaves a 4 px margin, then nests the parts by radius. A 60 x 60 area gives radius 26, arc
    // 24, knob 18 and pointer 14; the 3.5 px stroke reaches 25.75, still within the radius.
    const float w = (float) juce::jmax (0, width - 8), h = (float) juce::jmax (0, height - 8);
    const float radius = juce::jmin (w, h) / 2.0f;
    const float cx = (float) x + 4.0f + w / 2.0f, cy = (float) y + 4.0f + h / 2.0f;
    // Turns the 0 to 1 proportion into an angle in radians, clockwise from the top as the
    // framework's arcs count it. From 1.2 pi to 2.8 pi, a proportion of 0.5 gives 2 pi, straight
    // up.
    const float angle = startAngle + proportion * (endAngle - startAngle);
    const juce::PathStrokeType stroke (3.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    const float arcRadius = juce::jmax (0.0f, radius - 2.0f);

    juce::Path track;
    track.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, startAngle, endAngle, true);
    g.setColour (Palette::border);
    g.strokePath (track, stroke);

    // At proportion 0 the value arc has no length, so only the track is drawn.
    if (angle != startAngle)
    {
        juce::Path value;
        value.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, startAngle, angle, true);
        g.setColour (Palette::accent);
        g.strokePath (value, stroke);
    }

    const float r = juce::jmax (0.0f, radius - 8.0f);
    g.setGradientFill (juce::ColourGradient (Palette::panel.brighter (0.25f), cx, cy - r,
                                             Palette::background, cx, cy + r, false));
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
    g.setColour (Palette::border);
    g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, 1.0f);

    const float p = juce::jmax (0.0f, r - 4.0f);
    g.setColour (Palette::accent);
    // With angles counted from the top, x follows the sine and y the negated cosine, since y grows
    // downwards. Swapping them would part the pointer from the end of the value arc.
    g.drawLine (cx, cy, cx + p * std::sin (angle), cy - p * std::cos (angle), 2.5f);
}
