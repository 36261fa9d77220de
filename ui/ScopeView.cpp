/*
 * Draws half of the processor's 1024-slot sample ring as a waveform scaled by gainForPeak,
 * coloured by the state of the gate, with the rounded input level in the corner.
 */
#include "ScopeView.h"
#include "engine/TalvikProcessor.h"

#include <cmath>

float ScopeView::gainForPeak (float peak) noexcept
{
    // A peak of 0.3 gives a gain of 3; 0.05 would give 18 and is held at 8, so faint noise is not
    // blown up to full height.
    return peak > 0.0001f ? juce::jmin (0.9f / peak, 8.0f) : 1.0f;
}

void ScopeView::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (Palette::background);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);

    constexpr int ringSize = 1024, shown = 512;
    const int k = processor.scopeWriteIndex.load() & (ringSize - 1);
    std::array<float, shown> samples {};
    float peak = 0.0f;
    for (int j = 0; j < shown; ++j)
    {
        // Reads the 512 slots that end just before the write position: k = 100 reads 612 to 1023,
        // then 0 to 99.
        samples[(size_t) j] = processor.scopeBuffer[(size_t) ((k + shown + j) % ringSize)].load();
        peak = juce::jmax (peak, std::abs (samples[(size_t) j]));
    }
    const float gain = gainForPeak (peak);

    juce::Path wave;
    for (int j = 0; j < shown; ++j)
    {
        const float x = (float) j * w / (float) (shown - 1);
        const float y = h * 0.5f - juce::jlimit (-1.0f, 1.0f, samples[(size_t) j] * gain) * h * 0.48f;
        if (j == 0)
            wave.startNewSubPath (x, y);
        else
            wave.lineTo (x, y);
    }
    g.setColour (processor.gateOpen.load() ? Palette::accent : Palette::muted);
    g.strokePath (wave, juce::PathStrokeType (1.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    g.setColour (Palette::muted);
    g.setFont (makeFont (12.0f, false));
    const int levelDb = (int) std::round (processor.inputLevelDb.load());
    g.drawText (juce::String (levelDb) + " dB",
                juce::Rectangle<int> (6, 4, juce::jmax (0, getWidth() - 12), juce::jmax (0, getHeight() - 8)),
                juce::Justification::topRight, true);
}
