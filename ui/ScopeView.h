#pragma once

#include "Palette.h"

class TalvikProcessor;

/** The microphone signal as an auto-scaled waveform, with the input level in dB. */
class ScopeView : public juce::Component
{
public:
    explicit ScopeView (TalvikProcessor& processorToShow) : processor (processorToShow) {}

    void paint (juce::Graphics&) override;

    /** The gain that brings the newest samples' peak to 0.9, at most 8; 1 for near-silence. */
    static float gainForPeak (float peak) noexcept;

private:
    TalvikProcessor& processor;
};
