/*
 * Maps a linear peak to decibels and then to a bar height, with setLevel() requesting paint only
 * for a visible change.
 */
#include "ui/widgets/LevelMeter.h"

#include <cmath>

float LevelMeter::fractionForLevel (float linearLevel) noexcept
{
    // The zero test avoids log10(0); a level of 0.1 gives -20 dB, so 40/60 or about 0.67.
    const float db = linearLevel > 0.0f ? juce::jmax (-60.0f, 20.0f * std::log10 (linearLevel)) : -60.0f;
    return juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
}

bool LevelMeter::setLevel (float linearLevel)
{
    // Levels 1.2 and 1.5 both draw a full red bar, so no repaint follows.
    const bool barChanges = fractionForLevel (linearLevel) != fractionForLevel (level)
                         || (linearLevel > 0.98f) != (level > 0.98f);
    level = linearLevel;
    if (barChanges)
        repaint();
    return barChanges;
}

void LevelMeter::paint (juce::Graphics& g)
{
    juce::ignoreUnused (processor);
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (Palette::background);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);

    const float f = fractionForLevel (level);
    g.setGradientFill (juce::ColourGradient (Palette::accent, 0.0f, h,
                                             level > 0.98f ? Palette::alert : Palette::accent2, 0.0f, 0.0f, false));
    g.fillRoundedRectangle (0.0f, h - h * f, w, juce::jmax (0.0f, h * f), 4.0f);
}
