#pragma once

#include "engine/beatbox/DrumVoice.h"

#include <cstdint>

/** The drum machine's white noise: one xorshift generator shared by every voice. */
struct DrumNoise
{
    uint32_t state = 0x12345678u;

    float next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float) (int32_t) state * (1.0f / 2147483648.0f);
    }

    /** Noise through the voice's one-pole high-pass with coefficient k. */
    float highPassed (DrumVoice& voice, float k) noexcept
    {
        const float n = next();
        const float h = k * (n - voice.lastNoise + voice.filteredNoise);
        voice.lastNoise = n;
        voice.filteredNoise = h;
        return h;
    }
};

/**
    The eight synthesized drum sounds: kick, snare, closed and open hi-hat, clap, tom, rimshot
    and cymbal, each a few decaying oscillators and filtered noise.
*/
class BuiltInDrumSounds
{
public:
    /** Sets up a voice's decays and duration for its type at the sample rate. */
    static void start (DrumVoice& voice, double sampleRate) noexcept;

    /** The voice's next sample (before its gain); ends the voice after its last sample. */
    static float next (DrumVoice& voice, DrumNoise& noise, double sampleRate) noexcept;

    /** Up to `count` next samples of the voice into `out`, the same values as that many calls of
        next, in one loop per sound. Returns how many were written: fewer when the sound ended,
        and then the voice is inactive. */
    static int render (DrumVoice& voice, DrumNoise& noise, double sampleRate, float* out, int count) noexcept;
};
