#include "BuiltInDrumSounds.h"

#include <cmath>

namespace
{
    // Decay rates per second of each type's exponentials, in the order the sound uses them.
    struct SoundShape
    {
        double duration;
        double rates[3];
    };

    constexpr SoundShape shapes[8] = {
        { 0.6,  { 7.0, 300.0, 30.0 } },   // kick: body, click, pitch drop
        { 0.4,  { 25.0, 14.0, 0.0 } },    // snare: tone, rattle
        { 0.12, { 60.0, 0.0, 0.0 } },     // closed hi-hat
        { 0.8,  { 7.0, 0.0, 0.0 } },      // open hi-hat
        { 0.35, { 18.0, 0.0, 0.0 } },     // clap: tail after the bursts
        { 0.5,  { 9.0, 20.0, 0.0 } },     // tom: body, pitch drop
        { 0.1,  { 70.0, 0.0, 0.0 } },     // rimshot
        { 2.0,  { 2.2, 0.0, 0.0 } },      // cymbal
    };
}

double BuiltInDrumSounds::durationOf (int type) noexcept
{
    return type >= 0 && type < 8 ? shapes[type].duration : 0.0;
}

void BuiltInDrumSounds::start (DrumVoice& voice, double sampleRate) noexcept
{
    if (voice.type < 0 || voice.type >= 8)
        return;

    const auto& shape = shapes[voice.type];
    for (int k = 0; k < 3; ++k)
    {
        voice.envelope[k] = 1.0;
        voice.envelopeStep[k] = std::exp (-shape.rates[k] / sampleRate);
    }
    // The sound ends after the first sample whose age exceeds its duration.
    voice.samplesLeft = (int) std::floor (shape.duration * sampleRate) + 2;
}

float BuiltInDrumSounds::sinOfCycles (double cycles) noexcept
{
    // Reduce to [-0.25, 0.25] cycles, where an odd Taylor series of degree 11 is exact to float.
    double x = cycles - std::floor (cycles + 0.5);   // [-0.5, 0.5)
    if (x > 0.25)
        x = 0.5 - x;
    else if (x < -0.25)
        x = -0.5 - x;

    const double a = x * 2.0 * juce::MathConstants<double>::pi;
    const double a2 = a * a;
    return (float) (a * (1.0 + a2 * (-1.0 / 6.0 + a2 * (1.0 / 120.0 + a2 * (-1.0 / 5040.0
                        + a2 * (1.0 / 362880.0 + a2 * (-1.0 / 39916800.0)))))));
}

float BuiltInDrumSounds::next (DrumVoice& v, DrumNoise& noise, double sampleRate) noexcept
{
    const double t = v.time;
    v.time += 1.0 / sampleRate;
    const double e0 = v.envelope[0], e1 = v.envelope[1], e2 = v.envelope[2];
    v.envelope[0] *= v.envelopeStep[0];
    v.envelope[1] *= v.envelopeStep[1];
    v.envelope[2] *= v.envelopeStep[2];

    float value = 0.0f;
    switch (v.type)
    {
        case kickSound:
        {
            // 150 Hz falling to 48 Hz, with a short noise click at the start.
            v.phase += (48.0 + 102.0 * e2) / sampleRate;
            const float click = noise.next();
            value = sinOfCycles (v.phase) * (float) e0 + 0.3f * click * (float) e1;
            break;
        }
        case snareSound:
            v.phase += 185.0 / sampleRate;
            value = 0.6f * sinOfCycles (v.phase) * (float) e0 + 0.8f * noise.highPassed (v, 0.85f) * (float) e1;
            break;
        case closedHatSound:
            value = noise.highPassed (v, 0.5f) * (float) e0;
            break;
        case openHatSound:
            value = 0.8f * noise.highPassed (v, 0.5f) * (float) e0;
            break;
        case clapSound:
        {
            // Three 10 ms bursts, then a tail.
            const float h = noise.highPassed (v, 0.8f);
            const double envelope = t < 0.03 ? std::exp (-250.0 * std::fmod (t, 0.01))
                                             : std::exp (-18.0 * (t - 0.03));
            value = h * (float) envelope;
            break;
        }
        case tomSound:
            v.phase += (95.0 + 60.0 * e1) / sampleRate;
            value = sinOfCycles (v.phase) * (float) e0;
            break;
        case rimshotSound:
            v.phase += 820.0 / sampleRate;
            value = (0.7f * sinOfCycles (v.phase) + 0.5f * noise.highPassed (v, 0.7f)) * (float) e0;
            break;
        case cymbalSound:
            value = 0.6f * noise.highPassed (v, 0.45f) * (float) e0;
            break;
        default:
            v.active = false;
            return 0.0f;
    }

    if (v.phase > 1.0)
        v.phase -= std::floor (v.phase);
    if (--v.samplesLeft <= 0)
        v.active = false;
    return value;
}
