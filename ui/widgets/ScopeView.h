#pragma once

#include "ui/look/Palette.h"

class TalvikProcessor;

#include <array>

/** The microphone signal as an auto-scaled waveform, with the input level in dB. It paints
    what it read at its last refresh, so that a refresh that reads the same asks for no paint. */
class ScopeView : public juce::Component
{
public:
    explicit ScopeView (TalvikProcessor& processorToShow);

    /** Reads the processor's newest samples; repaints, and returns true, only when they or the
        level differ from what is shown. */
    bool refresh();

    void paint (juce::Graphics&) override;

    /** The gain that brings the newest samples' peak to 0.9, at most 8; 1 for near-silence. */
    static float gainForPeak (float peak) noexcept;

    static constexpr int shownSamples = 512;

    /** What the view shows. */
    struct Shown
    {
        std::array<float, shownSamples> samples {};
        bool gateOpen = false;
        int levelDb = -100;
        bool operator== (const Shown& other) const noexcept
        {
            return samples == other.samples && gateOpen == other.gateOpen && levelDb == other.levelDb;
        }
    };

private:
    Shown read() const;

    TalvikProcessor& processor;
    Shown shown;
};
