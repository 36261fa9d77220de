#include "engine/beatbox/BuiltInDrumSounds.h"

#include <algorithm>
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
        { 0.35, { 18.0, 250.0, 0.0 } },   // clap: tail after the bursts, the bursts
        { 0.5,  { 9.0, 20.0, 0.0 } },     // tom: body, pitch drop
        { 0.1,  { 70.0, 0.0, 0.0 } },     // rimshot
        { 2.0,  { 2.2, 0.0, 0.0 } },      // cymbal
    };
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

namespace
{
    // sin (2 pi x) for x in [-0.5, 0.5): folded to [-0.25, 0.25] cycles, where an odd series of
    // degree 11 is exact to float. The polynomial is evaluated in pairs of terms, so that the
    // loops of successive samples overlap rather than wait for a chain of eleven operations.
    inline float sinOfCentredCycles (double centred) noexcept
    {
        // In single precision, like the sound's other values, and without branches: a loop of
        // these runs four samples per instruction.
        float x = (float) centred;
        x = std::min (x, 0.5f - x);
        x = std::max (x, -0.5f - x);

        const float a = x * (2.0f * juce::MathConstants<float>::pi);
        const float z = a * a, z2 = z * z, z4 = z2 * z2;
        const float low = 1.0f - z * (1.0f / 6.0f);
        const float mid = 1.0f / 120.0f - z * (1.0f / 5040.0f);
        const float high = 1.0f / 362880.0f - z * (1.0f / 39916800.0f);
        return a * (low + z2 * mid + z4 * high);
    }
}

namespace
{
    // One sound's loop over a run of samples, its state in locals: the compiler keeps it in
    // registers, and the type is decided once per run rather than once per sample.
    constexpr int maxRun = 256;

    template <int type>
    void renderSound (DrumVoice& v, DrumNoise& noise, double sampleRate, float* out, int count) noexcept
    {
        jassert (count <= maxRun);
        const double dt = 1.0 / sampleRate;
        double t = v.time, phase = v.phase;
        double e0 = v.envelope[0], e1 = v.envelope[1], e2 = v.envelope[2];
        const double s0 = v.envelopeStep[0], s1 = v.envelopeStep[1], s2 = v.envelopeStep[2];
        uint32_t x = noise.state;
        float last = v.lastNoise, filtered = v.filteredNoise;

        const auto white = [&x]() noexcept
        {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            return (float) (int32_t) x * (1.0f / 2147483648.0f);
        };
        const auto highPassed = [&] (float k) noexcept
        {
            const float n = white();
            filtered = k * (n - last + filtered);
            last = n;
            return filtered;
        };
        // The oscillator's phases of the run first (a short chain of additions), then their sines
        // in a loop of independent samples, then the rest of the sound.
        constexpr bool hasTone = type == kickSound || type == snareSound || type == tomSound || type == rimshotSound;
        float sines[hasTone ? maxRun : 1];
        if constexpr (hasTone)
        {
            double centred[maxRun];
            if constexpr (type == snareSound || type == rimshotSound)
            {
                // A steady pitch: each phase straight from the first, no chain of additions.
                const double step = (type == snareSound ? 185.0 : 820.0) * dt;
                for (int i = 0; i < count; ++i)
                    centred[i] = phase + (double) (i + 1) * step;
                if (count > 0)
                    phase = centred[count - 1];
            }
            else
            {
                // A falling pitch: four samples at a time, their steps summed apart, so that the
                // phase's chain of additions takes one step per four samples.
                constexpr double base = type == kickSound ? 48.0 : 95.0;
                constexpr double sweep = type == kickSound ? 102.0 : 60.0;
                const double r = type == kickSound ? s2 : s1;
                const double r4 = (r * r) * (r * r);
                double pd[4];
                pd[0] = type == kickSound ? e2 : e1;
                for (int k = 1; k < 4; ++k)
                    pd[k] = pd[k - 1] * r;

                int i = 0;
                for (; i + 4 <= count; i += 4)
                {
                    const double a0 = (base + sweep * pd[0]) * dt, a1 = (base + sweep * pd[1]) * dt;
                    const double a2 = (base + sweep * pd[2]) * dt, a3 = (base + sweep * pd[3]) * dt;
                    const double s01 = a0 + a1, s012 = s01 + a2, s0123 = s012 + a3;
                    centred[i] = phase + a0;
                    centred[i + 1] = phase + s01;
                    centred[i + 2] = phase + s012;
                    centred[i + 3] = phase + s0123;
                    phase += s0123;
                    for (auto& d : pd)
                        d *= r4;
                }
                for (double d = pd[0]; i < count; ++i, d *= r)
                {
                    phase += (base + sweep * d) * dt;
                    centred[i] = phase;
                }
            }
            // The phase grows by less than 6 cycles in a run and is wrapped once at its end; the
            // phase is never negative, so truncation finds the nearest whole cycle.
            for (int i = 0; i < count; ++i)
                sines[i] = sinOfCentredCycles (centred[i] - (double) (int) (centred[i] + 0.5));
            phase -= (double) (int) phase;
        }

        // The clap's bursts restart its fast decay every 10 ms: e1 is e^(-250 t) since the start,
        // so the burst that began at 10 b ms is e1 x e^(2.5 b). Its tail, e^(-18 (t - 0.03)), is
        // e0 x e^(0.54).
        constexpr double burstGain[3] = { 1.0, 12.182493960703473, 148.4131591025766 };
        constexpr double tailGain = 1.7160068621848585;

        for (int i = 0; i < count; ++i)
        {
            float value = 0.0f;
            if constexpr (type == kickSound)
            {
                const float click = white();
                value = sines[i] * (float) e0 + 0.3f * click * (float) e1;
            }
            else if constexpr (type == snareSound)
            {
                value = 0.6f * sines[i] * (float) e0 + 0.8f * highPassed (0.85f) * (float) e1;
            }
            else if constexpr (type == closedHatSound)
            {
                value = highPassed (0.5f) * (float) e0;
            }
            else if constexpr (type == openHatSound)
            {
                value = 0.8f * highPassed (0.5f) * (float) e0;
            }
            else if constexpr (type == clapSound)
            {
                const float h = highPassed (0.8f);
                const double envelope = t < 0.03 ? e1 * burstGain[juce::jlimit (0, 2, (int) (t * 100.0))] : e0 * tailGain;
                value = h * (float) envelope;
            }
            else if constexpr (type == tomSound)
            {
                value = sines[i] * (float) e0;
            }
            else if constexpr (type == rimshotSound)
            {
                value = (0.7f * sines[i] + 0.5f * highPassed (0.7f)) * (float) e0;
            }
            else
            {
                value = 0.6f * highPassed (0.45f) * (float) e0;
            }

            t += dt;
            e0 *= s0;
            e1 *= s1;
            e2 *= s2;
            out[i] = value;
        }

        v.time = t;
        v.phase = phase;
        v.envelope[0] = e0;
        v.envelope[1] = e1;
        v.envelope[2] = e2;
        noise.state = x;
        v.lastNoise = last;
        v.filteredNoise = filtered;
    }
}

namespace
{
    void renderRun (DrumVoice& v, DrumNoise& noise, double sampleRate, float* out, int count) noexcept
    {
        switch (v.type)
        {
            case kickSound:      renderSound<kickSound>      (v, noise, sampleRate, out, count); break;
            case snareSound:     renderSound<snareSound>     (v, noise, sampleRate, out, count); break;
            case closedHatSound: renderSound<closedHatSound> (v, noise, sampleRate, out, count); break;
            case openHatSound:   renderSound<openHatSound>   (v, noise, sampleRate, out, count); break;
            case clapSound:      renderSound<clapSound>      (v, noise, sampleRate, out, count); break;
            case tomSound:       renderSound<tomSound>       (v, noise, sampleRate, out, count); break;
            case rimshotSound:   renderSound<rimshotSound>   (v, noise, sampleRate, out, count); break;
            default:             renderSound<cymbalSound>    (v, noise, sampleRate, out, count); break;
        }
    }
}

int BuiltInDrumSounds::render (DrumVoice& v, DrumNoise& noise, double sampleRate, float* out, int count) noexcept
{
    if (v.type < 0 || v.type >= 8)
    {
        v.active = false;
        return 0;
    }

    const int n = juce::jmax (0, juce::jmin (count, v.samplesLeft));
    for (int done = 0; done < n;)
    {
        const int run = juce::jmin (maxRun, n - done);
        renderRun (v, noise, sampleRate, out + done, run);
        done += run;
    }

    // The sound ends after the first sample whose age exceeds its duration.
    v.samplesLeft -= n;
    if (v.samplesLeft <= 0)
        v.active = false;
    return n;
}

float BuiltInDrumSounds::next (DrumVoice& v, DrumNoise& noise, double sampleRate) noexcept
{
    float value = 0.0f;
    render (v, noise, sampleRate, &value, 1);
    return value;
}
