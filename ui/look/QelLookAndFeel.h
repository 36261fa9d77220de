#pragma once

#include "ui/look/Palette.h"

/**
    The window's look: the framework's dark scheme with its colours replaced by the palette,
    and flat drawing of buttons, tick boxes, combo boxes and sliders. It keeps no state.
*/
class QelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    QelLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;

    juce::Font getLabelFont (juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float proportion, float startAngle, float endAngle, juce::Slider&) override;

    /** The fill of a text button for its state: toggled on, hovered, pressed. */
    static juce::Colour buttonFill (bool on, bool highlighted, bool down);
};
