#pragma once

#include "ui/look/Palette.h"

class TalvikProcessor;

/** The vertical peak meter of the audio output, -60 to 0 dB, red at the top near full scale. */
class LevelMeter : public juce::Component
{
public:
    explicit LevelMeter (TalvikProcessor& processorToShow) : processor (processorToShow) {}

    /** Takes the new level; repaints, and returns true, only when the bar it draws changes. */
    bool setLevel (float linearLevel);

    void paint (juce::Graphics&) override;

    /** The filled fraction of the bar for a linear peak level. */
    static float fractionForLevel (float linearLevel) noexcept;

    float level = 0.0f;   // linear peak, written by the editor's timer

private:
    TalvikProcessor& processor;
};
