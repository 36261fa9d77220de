#pragma once

#include <juce_core/juce_core.h>
#include <array>

/** One preset of the built-in synthesiser. attack, release, cutoff and resonance reach the
    sound only through the parameters they are copied into when the preset is chosen. */
struct SynthPreset
{
    const char* name;
    int osc1Wave;          // 0 sine, 1 saw, 2 square, 3 triangle
    int osc2Wave;
    float osc2Semitones;
    float osc2Cents;
    float osc2Mix;
    float subLevel;
    float noiseLevel;
    float attack;
    float decay;
    float sustain;
    float release;
    float cutoff;
    float resonance;
    float filterEnvAmount; // octaves
    float filterEnvDecay;
    int octaveShift;
    bool mono;
    float drive;
};

/** The seventeen presets, indexed by the `preset` parameter. */
extern const std::array<SynthPreset, 17> synthPresets;

/** The preset names in table order. */
juce::StringArray getPresetNames();
