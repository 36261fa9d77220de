#pragma once

#include "engine/synth/SynthPresets.h"
#include "engine/synth/SynthVoice.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>

/** The live values of the synthesiser, taken from the parameters before every block. */
struct SynthSettings
{
    int preset = 0;
    float attack = 0.01f, release = 0.2f, cutoff = 2000.0f, resonance = 0.2f, glideMs = 30.0f;
};

/**
    The built-in subtractive synthesiser that sounds the melody when no hosted instrument
    plays it: eight voices, the seventeen presets of `synthPresets`, mono (legato, glide on
    voice 0) or poly play with the oldest note stolen first. It never allocates.
*/
class BuiltInSynth
{
public:
    BuiltInSynth() noexcept;

    /** Frees every voice at once (no release tail); the settings and counters stay. */
    void prepare (float newSampleRate) noexcept;

    void setSettings (const SynthSettings& settings) noexcept;
    void setSettings (int preset, float attackSec, float releaseSec, float cutoffHz, float resonanceValue, float glide) noexcept
    {
        setSettings (SynthSettings { preset, attackSec, releaseSec, cutoffHz, resonanceValue, glide });
    }

    /** Starts a note; velocity 0..1. */
    void noteOn (int noteNumber, float velocity01) noexcept;
    /** Releases every running voice that plays this note, on any channel. */
    void releaseNote (int noteNumber) noexcept;
    /** Releases every running voice (all notes off, all sound off). */
    void releaseAll() noexcept;

    /** Adds the voices' output into every channel of `buffer` over [startSample, startSample + numSamples). */
    void render (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;

    /** Plays one block: the settings, then the MIDI events in order with the sound rendered
        between them. For a synthesiser that is the only consumer of its MIDI (an offline render). */
    void renderWithMidi (juce::AudioBuffer<float>& buffer, int numSamples, const juce::MidiBuffer& midi,
                         const SynthSettings& settings) noexcept;

    bool hasActiveVoices() const noexcept;

    static constexpr int numVoices = 8;
    static constexpr float outputGain = 0.3f;

    float sampleRate = 44100.0f;
    float lastFrequency = 0.0f;
    int presetIndex = 0;
    int noteCounter = 0;
    float attack = 0.01f, release = 0.2f, cutoff = 2000.0f, resonance = 0.2f, glideMs = 30.0f;
    std::array<SynthVoice, numVoices> voices;

private:
    const SynthPreset& preset() const noexcept { return synthPresets[(size_t) presetIndex]; }
    SynthBlockConstants makeBlockConstants() const noexcept;
    SynthVoice& chooseVoice() noexcept;
};
