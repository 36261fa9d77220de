/*
 * Makes fonts, paints the shared rounded panel, and marks labels with a component property that
 * tells the look and feel to keep their font.
 */
#include "ui/look/Palette.h"

namespace
{
    const juce::Identifier ownFontProperty { "lumvoOwnFont" };
}

juce::Font makeFont (float height, bool bold)
{
    return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
}

void drawPanel (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour (Palette::panelFill);
    g.fillRoundedRectangle (area, 8.0f);
    g.setColour (Palette::border);
    // Half a pixel in on each side, the 1 px stroke stays inside the area: a width of 100 is
    // outlined from 0.5 to 99.5.
    const auto outline = juce::Rectangle<float> (area.getX() + 0.5f, area.getY() + 0.5f,
                                                 juce::jmax (0.0f, area.getWidth() - 1.0f),
                                                 juce::jmax (0.0f, area.getHeight() - 1.0f));
    g.drawRoundedRectangle (outline, 8.0f, 1.0f);
}

void setOwnLabelFont (juce::Label& label, const juce::Font& font)
{
    label.getProperties().set (ownFontProperty, true);
    label.setFont (font);
}

bool hasOwnLabelFont (const juce::Label& label)
{
    return (bool) label.getProperties().getWithDefault (ownFontProperty, false);
}
