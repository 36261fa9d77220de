#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/**
    The built-in subtractive synthesiser that sounds the melody when no hosted instrument
    plays it. Its voices arrive with the synthesiser's own work; until then it is silent
    and keeps only its settings.
*/
class BuiltInSynth
{
public:
    void prepare (float newSampleRate) noexcept { sampleRate = newSampleRate; }
    void setSettings (int preset, float attackSec, float releaseSec, float cutoffHz, float resonanceValue, float glide) noexcept
    {
        presetIndex = preset; attack = attackSec; release = releaseSec; cutoff = cutoffHz; resonance = resonanceValue; glideMs = glide;
    }
    void noteOn (int, float) noexcept {}
    void releaseNote (int) noexcept {}
    void releaseAll() noexcept {}
    void render (juce::AudioBuffer<float>&, int, int) noexcept {}
    bool hasActiveVoices() const noexcept { return false; }

    float sampleRate = 44100.0f;
    int presetIndex = 0;
    float attack = 0.01f, release = 0.2f, cutoff = 2000.0f, resonance = 0.2f, glideMs = 30.0f;
};
