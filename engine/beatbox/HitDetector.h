#pragma once

#include "engine/beatbox/HitFeatures.h"

#include <juce_core/juce_core.h>
#include <memory>
#include <vector>

namespace juce::dsp { class FFT; }

/**
    Finds the percussive hits of a beatboxing voice in the mono input and describes each with
    its HitFeatures. A peak envelope is reduced to one level every 2.5 ms hop; an onset is a
    level above the sensitivity and 8 dB above the hops just before it, at least 60 ms after
    the previous onset and once the previous hit has fallen by 3 dB. 32 ms later the whole hit
    has arrived: the anti-bounce rule may drop it, else it is ready and its features can be
    computed from the ring of recent samples.

    Audio thread only; prepare sizes every buffer, feeding never allocates.
*/
class HitDetector
{
public:
    HitDetector();
    ~HitDetector();

    void prepare (double rate);

    /** Feeds one sample. Returns true when a hit is accepted: `onsetSample` and `peakLevel`
        describe it and computeFeatures may be called until the next sample is fed. */
    bool pushSample (float sample, float sensitivityDb, float holdMs) noexcept;

    /** The onset test, once per hop. */
    void processLevel (float levelDb, float sensitivityDb) noexcept;

    /** The features of the hit that pushSample just reported. */
    HitFeatures computeFeatures() noexcept;

    double sampleRate = 44100.0;
    int hopSize = 110;
    int windowSize = 1411;
    int preRoll = 110;
    int fftSize = 2048;
    int ringSize = 4096;

    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<float> fftBuffer;
    std::vector<float> ring;
    std::vector<float> window;           // Hann window over preRoll + windowSize samples

    static constexpr int historySize = 24;
    float levelHistory[historySize] {};
    int historyIndex = 0;
    float envelope = 0.0f;
    float envelopeDecay = 0.999f;
    float dropSincePeak = 100.0f;
    juce::int64 sampleCounter = 0;
    juce::int64 onsetSample = 0;
    juce::int64 lastHitSample = -100000000;
    float lastHitLevel = -100.0f;
    double hopPeak = 0.0;
    int hopSampleCount = 0;
    int hopsSinceOnset = 1000;
    bool inHit = false;
    float peakLevel = -100.0f;

private:
    void resetHitState() noexcept;
};
