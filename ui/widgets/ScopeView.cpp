/*
 * Copies the latest half of the processor's sample ring into a snapshot and draws it as a waveform
 * scaled to its own peak. refresh() replaces the snapshot when a new read differs, and paint()
 * works from that copy alone.
 */
#include "ui/widgets/ScopeView.h"
#include "engine/TalvikProcessor.h"

#include <cmath>

float ScopeView::gainForPeak (float peak) noexcept
{
    // The cap takes over below a peak of 0.1125, where 0.9 / peak would exceed 8.
    return peak > 0.0001f ? juce::jmin (0.9f / peak, 8.0f) : 1.0f;
}

ScopeView::ScopeView (TalvikProcessor& processorToShow) : processor (processorToShow), shown (read()) {}

ScopeView::Shown ScopeView::read() const
{
    constexpr int ringSize = 1024;
    Shown now;
    // The mask wraps the index because the ring size is a power of two.
    const int k = processor.scopeWriteIndex.load() & (ringSize - 1);
    // Starts 512 samples behind the write index, oldest first: k = 100 reads 612 to 1023, then 0
    // to 99.
    for (int j = 0; j < shownSamples; ++j)
        now.samples[(size_t) j] = processor.scopeBuffer[(size_t) ((k + shownSamples + j) % ringSize)].load();
    now.gateOpen = processor.gateOpen.load();
    // Whole decibels keep tiny level changes from causing a repaint.
    now.levelDb = (int) std::round (processor.inputLevelDb.load());
    return now;
}

bool ScopeView::refresh()
{
    auto now = read();
    if (now == shown)
        return false;
    shown = now;
    repaint();
    return true;
}

void ScopeView::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (Palette::background);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);

    constexpr int count = shownSamples;
    const auto& samples = shown.samples;
    float peak = 0.0f;
    for (float sample : samples)
        peak = juce::jmax (peak, std::abs (sample));
    const float gain = gainForPeak (peak);

    juce::Path wave;
    for (int j = 0; j < count; ++j)
    {
        const float x = (float) j * w / (float) (count - 1);
        // Screen y grows downwards, hence the subtraction; 0.48 leaves a small margin at full
        // swing.
        const float y = h * 0.5f - juce::jlimit (-1.0f, 1.0f, samples[(size_t) j] * gain) * h * 0.48f;
        if (j == 0)
            wave.startNewSubPath (x, y);
        else
            wave.lineTo (x, y);
    }
    g.setColour (shown.gateOpen ? Palette::accent : Palette::muted);
    g.strokePath (wave, juce::PathStrokeType (1.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    g.setColour (Palette::muted);
    g.setFont (makeFont (12.0f, false));
    g.drawText (juce::String (shown.levelDb) + " dB",
                juce::Rectangle<int> (6, 4, juce::jmax (0, getWidth() - 12), juce::jmax (0, getHeight() - 8)),
                juce::Justification::topRight, true);
}
