#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>

/** Eleven spectral features of one beatbox hit. */
struct HitFeatures
{
    std::array<float, 11> values {};
};

/**
    Detects mouth-percussion hits in the mono input. The onset detection arrives with the
    beatbox work; until then it never reports a hit.
*/
class HitDetector
{
public:
    void prepare (double rate) noexcept { sampleRate = rate; }
    bool pushSample (float, float, float) noexcept { ++sampleCounter; return false; }
    HitFeatures computeFeatures() const noexcept { return {}; }

    double sampleRate = 44100.0;
    int hopSize = 110;
    int windowSize = 1411;
    float envelopeDecay = 0.999f;
    juce::int64 sampleCounter = 0;
    juce::int64 onsetSample = 0;
    float peakLevel = -100.0f;
};

/** The learned examples of the six beatbox slots. */
class HitExampleStore
{
public:
    /** The examples as text, kept as given until the classifier's own form arrives. */
    juce::String toString() const { const juce::SpinLock::ScopedLockType l (lock); return text; }
    void fromString (const juce::String& newText) { const juce::SpinLock::ScopedLockType l (lock); text = newText; }

    mutable juce::SpinLock lock;
    juce::String text;
    std::array<int, 6> counts {};
    std::array<int, 6> next {};
};

/**
    The drum machine that plays the beatbox slots' sounds. Its voices arrive with the beatbox
    work; until then triggers are silent.
*/
class DrumMachine
{
public:
    void prepare (double rate) noexcept { sampleRate = rate; }
    void stopAllVoices() noexcept {}
    void trigger (int, int, float, int) noexcept {}
    void render (juce::AudioBuffer<float>&, int) noexcept {}

    double sampleRate = 44100.0;
    juce::SpinLock sampleLock;
};

/** A beatbox note-off waiting to be sent. */
struct PendingNoteOff
{
    int note = 0;
    int channel = 1;
    int samplesLeft = 0;
};
