#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <memory>

/** A user sample shared between the slot that holds it and the voices that play it. */
using SharedSample = std::shared_ptr<const juce::AudioBuffer<float>>;

/** The drum sound types: the choices of bbSound1 .. bbSound6. */
enum DrumSoundType
{
    kickSound = 0, snareSound, closedHatSound, openHatSound, clapSound, tomSound, rimshotSound, cymbalSound, userSampleSound,
    drumSoundTypeCount
};

/** One of the drum machine's 24 voices. */
struct DrumVoice
{
    bool active = false;
    int slot = 0;
    int type = 0;
    int delaySamples = 0;      // samples to wait before sounding
    int chokeCountdown = -1;   // samples until a choke fade begins, -1 = none
    int fadeRemaining = -1;    // samples of fade left, -1 = no fade
    float gain = 1.0f;
    double time = 0.0;         // age of the sound in seconds
    double phase = 0.0;        // oscillator phase in cycles
    double playPosition = 0.0; // user-sample read position in frames
    double playStep = 1.0;
    float lastNoise = 0.0f, filteredNoise = 0.0f;   // the noise high-pass memory
    SharedSample sample;

    // Decays of the built-in sounds, advanced by one multiplication per sample.
    double envelope[3] { 1.0, 1.0, 1.0 };
    double envelopeStep[3] { 1.0, 1.0, 1.0 };
    int samplesLeft = 0;       // samples until the built-in sound's duration is over
};
