/*
 * Finds percussive hits in a sample stream and turns each into a small vector of spectral and
 * temporal features. prepare must run first, since it sizes the ring, window and FFT. pushSample
 * then stores each sample and hands one level per hop to processLevel, which opens a hit on a
 * sharp rise. When pushSample returns true, computeFeatures reads that hit back from the ring
 * through onsetSample, so call it before newer samples overwrite the window or another onset moves
 * onsetSample.
 */
#include "engine/beatbox/HitDetector.h"

#include <juce_dsp/juce_dsp.h>
#include <cmath>

namespace
{
    int roundHalfAway (double x) noexcept { return (int) std::round (x); }

    int nextPowerOfTwoAtLeast (int n) noexcept
    {
        int p = 1;
        while (p < n)
            p <<= 1;
        return p;
    }

    int log2Of (int powerOfTwo) noexcept
    {
        int order = 0;
        while ((1 << order) < powerOfTwo)
            ++order;
        return order;
    }

    constexpr double bandEdges[HitFeatures::bandCount + 1] = { 30, 120, 250, 500, 1000, 2000, 4000, 8000, 16000 };
}

double HitFeatures::centroidHz() const noexcept
{
    // Undoes the scaling of computeFeatures, which stores half the log2 of the frequency: a stored
    // 5 gives 2^10 = 1024 Hz.
    return std::pow (2.0, 2.0 * (double) values[(size_t) centroid]);
}

//==============================================================================
HitDetector::HitDetector()
{
    for (auto& level : levelHistory)
        level = 0.0f;
}

HitDetector::~HitDetector() = default;

void HitDetector::prepare (double rate)
{
    if (! (rate > 0.0) || ! std::isfinite (rate))
        rate = 44100.0;

    sampleRate = rate;
    hopSize = juce::jmax (32, roundHalfAway (rate * 0.0025));
    windowSize = roundHalfAway (rate * 0.032);
    preRoll = hopSize;

    fftSize = juce::jmax (64, nextPowerOfTwoAtLeast (windowSize + preRoll));
    fft = std::make_unique<juce::dsp::FFT> (log2Of (fftSize));
    fftBuffer.assign ((size_t) (2 * fftSize), 0.0f);

    // A power of two, so that positions wrap with a mask. At 48 kHz the hop is 120 and the window
    // 1536, so 3432 samples are needed and 4096 kept.
    ringSize = nextPowerOfTwoAtLeast (hopSize + 2 * (windowSize + preRoll));
    ring.assign ((size_t) ringSize, 0.0f);

    const int analysed = windowSize + preRoll;
    window.resize ((size_t) analysed);
    for (int j = 0; j < analysed; ++j)
        window[(size_t) j] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * j / (analysed - 1)));

    // Nothing has been heard since this prepare: a history of 0 dB sets no floor, so the first
    // hop cannot be an onset (a sound still ringing from before would look like a fresh rise)
    // and from the second hop on only levels really measured count.
    for (auto& level : levelHistory)
        level = 0.0f;
    envelopeDecay = (float) std::exp (-1.0 / (rate * 0.04));

    envelope = 0.0f;
    sampleCounter = 0;
    hopPeak = 0.0;
    hopSampleCount = 0;
    historyIndex = 0;
    inHit = false;
    resetHitState();
}

void HitDetector::resetHitState() noexcept
{
    // The sample counter restarts, so the last hit's position and level mean nothing any more:
    // kept, they would refuse every quieter hit until the counter caught up. No onset came
    // before, so the first hit after a prepare waits for no 60 ms: a kick just after play is heard.
    onsetSample = 0;
    lastHitSample = -100000000;
    lastHitLevel = -100.0f;
    peakLevel = -100.0f;
    dropSincePeak = 100.0f;
    hopsSinceOnset = 1000;
}

bool HitDetector::pushSample (float x, float sensitivityDb, float holdMs) noexcept
{
    ring[(size_t) (sampleCounter & (ringSize - 1))] = x;
    ++sampleCounter;

    const float magnitude = std::abs (x);
    // Rises at once and falls by 1/e in 40 ms, so the gaps between a low note's peaks don't read
    // as fresh rises.
    envelope = magnitude > envelope ? magnitude : envelope * envelopeDecay;
    hopPeak = juce::jmax (hopPeak, (double) envelope);

    if (++hopSampleCount == hopSize)
    {
        // The 1e-9 keeps silence finite, at -180 dB.
        processLevel ((float) (20.0 * std::log10 (hopPeak + 1e-9)), sensitivityDb);
        hopPeak = 0.0;
        hopSampleCount = 0;
    }

    if (! inHit || sampleCounter < onsetSample + windowSize)
        return false;

    inHit = false;
    const auto holdSamples = (juce::int64) ((double) holdMs * 0.001 * sampleRate);
    // Within the hold time only a hit quieter than the last accepted one is refused: after -20 dB,
    // -26 is dropped but -18 passes. A refused hit leaves the reference unchanged.
    const bool accepted = onsetSample - lastHitSample >= holdSamples || ! (lastHitLevel > peakLevel);
    if (! accepted)
        return false;

    lastHitSample = onsetSample;
    lastHitLevel = peakLevel;
    return true;
}

void HitDetector::processLevel (float level, float sensitivityDb) noexcept
{
    // The quietest of up to four preceding hops, capped at 0 dB; read before the current level
    // enters the history, or the rise would be measured against itself.
    float floor = 0.0f;
    if (hopsSinceOnset > 0)
    {
        const int looked = juce::jmin (hopsSinceOnset, 4);
        for (int k = 1; k <= looked; ++k)
            floor = juce::jmin (floor, levelHistory[(historyIndex - k + historySize) % historySize]);
    }

    levelHistory[historyIndex] = level;
    // Capped so that a long silence can't overflow the counter.
    hopsSinceOnset = juce::jmin (hopsSinceOnset + 1, 1 << 30);
    historyIndex = (historyIndex + 1) % historySize;

    if (inHit)
    {
        peakLevel = juce::jmax (level, peakLevel);
        return;
    }

    dropSincePeak = juce::jmax (peakLevel - level, dropSincePeak);
    const int minimumHops = roundHalfAway (sampleRate * 0.06 / hopSize);

    // Besides the 8 dB rise, a new onset needs 60 ms since the last (24 hops at 48 kHz) and a fall
    // of 3 dB from its peak, so one ringing sound doesn't trigger twice.
    if (level > sensitivityDb && level - floor > 8.0f && hopsSinceOnset >= minimumHops && dropSincePeak >= 3.0f)
    {
        inHit = true;
        // The counter is already past the hop, so this is the hop's first sample.
        onsetSample = sampleCounter - hopSize;
        dropSincePeak = 0.0f;
        hopsSinceOnset = 0;
        peakLevel = level;
    }
}

HitFeatures HitDetector::computeFeatures() noexcept
{
    // The transform works in place, so the old spectrum must go; the zeros also pad the window up
    // to fftSize.
    std::fill (fftBuffer.begin(), fftBuffer.end(), 0.0f);
    const int analysed = windowSize + preRoll;
    const int lateFrom = preRoll + windowSize / 2;

    double early = 0.0, late = 0.0;
    int crossings = 0;
    float previous = 0.0f;
    for (int j = 0; j < analysed; ++j)
    {
        const float s = ring[(size_t) ((onsetSample - preRoll + j) & (ringSize - 1))];
        fftBuffer[(size_t) j] = s * window[(size_t) j];

        // The pre-roll counts in neither half, so decay compares only sound from the onset on.
        if (j >= preRoll)
            (j < lateFrom ? early : late) += (double) s * (double) s;
        if (j > 0 && (s >= 0.0f) != (previous >= 0.0f))
            ++crossings;
        previous = s;
    }

    fft->performFrequencyOnlyForwardTransform (fftBuffer.data(), true);

    double total = 1e-12, centroidSum = 0.0;
    double bands[HitFeatures::bandCount] {};
    for (int j = 1; j <= fftSize / 2 - 1; ++j)
    {
        const double f = j * sampleRate / fftSize;
        if (f < 20.0 || f > 16000.0)
            continue;

        const double magnitude = fftBuffer[(size_t) j];
        const double p = magnitude * magnitude;
        // Includes 20 to 30 Hz, which no band covers, so the band shares may sum to less than 1.
        total += p;
        centroidSum += p * f;
        for (int b = 0; b < HitFeatures::bandCount; ++b)
            if (bandEdges[b] <= f && f < bandEdges[b + 1])
            {
                bands[b] += p;
                break;
            }
    }

    HitFeatures features;
    // Half the log10 of the band's share: 1% of the power gives -1. The 1e-12 keeps an empty band
    // finite.
    for (int b = 0; b < HitFeatures::bandCount; ++b)
        features.values[(size_t) b] = (float) (0.5 * std::log10 ((bands[b] + 1e-12) / total));
    features.values[HitFeatures::centroid] = (float) (0.5 * std::log2 (juce::jmax (centroidSum / total, 50.0)));
    features.values[HitFeatures::decay] = (float) (0.5 * std::log10 ((late + 1e-12) / (early + 1e-12)));
    features.values[HitFeatures::zeroCrossings] = (float) (4.0 * crossings / analysed);
    return features;
}
