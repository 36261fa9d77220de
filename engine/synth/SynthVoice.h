#pragma once

#include "engine/synth/SynthPresets.h"

#include <juce_core/juce_core.h>

/** What every voice of one render call shares: the preset row and the coefficients that stay
    fixed for the call, so that the exponentials are computed once and not per sample. */
struct SynthBlockConstants
{
    const SynthPreset* preset = nullptr;
    float sampleRate = 44100.0f;
    float glideCoefficient = 1.0f;    // share of the distance to the target pitch covered per sample
    float osc2Ratio = 1.0f;           // oscillator 2's increment over oscillator 1's
    float damping = 1.6f;             // the filter's k, 2 - 2 x resonance
    float attackStep = 1.0f;          // amplitude rise per sample
    float decayShare = 0.0f;          // 1 - e of the amplitude decay towards the sustain
    float releaseShare = 0.0f;        // 1 - e of the amplitude release
    float filterAttackStep = 1.0f;    // filter envelope rise per sample (1 ms)
    float filterDecayShare = 0.0f;    // 1 - e of the filter envelope's decay and release
    float cutoff = 2000.0f;
    float maxCutoff = 19845.0f;       // 0.45 x the sample rate
};

/**
    One voice of the built-in synthesiser: two oscillators, a sine an octave down and noise,
    an amplitude and a filter envelope, a state-variable low-pass and a tanh drive.
    Its fields are plain so that the synthesiser can choose, start and release voices.
*/
class SynthVoice
{
public:
    enum Stage { idle = 0, attackStage = 1, decayStage = 2, sustainStage = 3, releaseStage = 4 };

    explicit SynthVoice (int voiceIndex = 0) noexcept : index (voiceIndex) { reset(); }

    /** Back to the constructed state: free, silent, its noise generator at its fixed seed so
        that every render of the same notes sounds the same. */
    void reset() noexcept;

    bool isActive() const noexcept { return ampStage != idle; }

    /** Sends both envelopes into their release, when they run. */
    void startRelease() noexcept;

    /** Adds this voice's output for `count` samples into `mix` (not yet scaled by the synthesiser's gain). */
    void renderInto (float* mix, int count, const SynthBlockConstants& block) noexcept;

    int note = -1;
    float velocity = 0.0f;
    float frequency = 440.0f, targetFrequency = 440.0f;
    float phase1 = 0.0f, phase2 = 0.0f, subPhase = 0.0f;
    int ampStage = idle;
    float ampLevel = 0.0f;
    int filterStage = idle;
    float filterLevel = 0.0f;
    float filterState1 = 0.0f, filterState2 = 0.0f;
    int startStamp = 0;
    juce::Random noise;

private:
    int index = 0;
};
