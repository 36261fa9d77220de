#include "engine/synth/SynthVoice.h"
#include "engine/synth/PolyBlep.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
    constexpr float twoPi = 6.283185307179586f;
    constexpr float pi = 3.141592653589793f;
    constexpr juce::int64 noiseSeedBase = 0x4c756d766f; // fixed, so that renders repeat

    // The functions below run inside loops that the compiler turns into vector code, four or
    // eight samples at once: no library calls, and choices written as selections.

    /** 2^x for -126 <= x <= 126, within 2e-7 of it: 2 to the nearest whole power times a
        series over the remaining -0.5..0.5. */
    inline float fastExp2 (float x) noexcept
    {
        x = x < -126.0f ? -126.0f : (x > 126.0f ? 126.0f : x);
        const auto whole = (std::int32_t) (x + (x >= 0.0f ? 0.5f : -0.5f));
        const float f = (x - (float) whole) * 0.6931471805599453f;
        const float series = 1.0f + f * (1.0f + f * (0.5f + f * (1.0f / 6.0f + f * (1.0f / 24.0f
                                 + f * (1.0f / 120.0f + f * (1.0f / 720.0f))))));
        const std::int32_t bits = (whole + 127) << 23;
        float scale;
        std::memcpy (&scale, &bits, sizeof (scale));
        return series * scale;
    }

    /** sin (2 pi t) for a phase 0 <= t < 1, within 2e-7 of it: folded onto a quarter cycle,
        where its series converges fast. */
    inline float sinOfPhase (float t) noexcept
    {
        float y = t - 0.5f;   // sin (2 pi t) = -sin (2 pi y)
        y = y > 0.25f ? 0.5f - y : (y < -0.25f ? -0.5f - y : y);
        const float a = twoPi * y, a2 = a * a;
        return -a * (1.0f - a2 * (1.0f / 6.0f - a2 * (1.0f / 120.0f - a2 * (1.0f / 5040.0f
                     - a2 * (1.0f / 362880.0f - a2 * (1.0f / 39916800.0f))))));
    }

    template <int wave>
    inline float oscillator (float t, float dt) noexcept
    {
        if constexpr (wave == 0)
            return sinOfPhase (t);
        else if constexpr (wave == 1)
            return 2.0f * t - 1.0f - polyBlep (t, dt);
        else if constexpr (wave == 2)
        {
            const float shifted = t < 0.5f ? t + 0.5f : t - 0.5f;
            return (t < 0.5f ? 1.0f : -1.0f) + polyBlep (t, dt) - polyBlep (shifted, dt);
        }
        else
            return 1.0f - 4.0f * std::abs (t - 0.5f);
    }

    /** out[i] += gain x the wave at phases t[i], increments dt[i] x ratio. */
    template <int wave>
    void addWave (float* out, const float* t, const float* dt, float ratio, float gain, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            out[i] += gain * oscillator<wave> (t[i], dt[i] * ratio);
    }

    void addWave (int wave, float* out, const float* t, const float* dt, float ratio, float gain, int n) noexcept
    {
        switch (wave)
        {
            case 0:  addWave<0> (out, t, dt, ratio, gain, n); break;
            case 1:  addWave<1> (out, t, dt, ratio, gain, n); break;
            case 2:  addWave<2> (out, t, dt, ratio, gain, n); break;
            default: addWave<3> (out, t, dt, ratio, gain, n); break;
        }
    }

    /** tan (x) for 0 <= x <= 0.45 pi (the filter's prewarped cutoff), within 3e-8 of it:
        a polynomial over the pole at pi / 2. */
    inline float filterTan (float x) noexcept
    {
        const float u = x * x;
        const float p = (((-9.54271297e-06f * u - 1.67920063e-04f) * u - 4.34966656e-03f) * u - 1.77532136e-01f) * u
                        + 2.46740107e+00f;
        return x * p / (2.4674011f - u);
    }

    /** tanh through one exponential, within a few 1e-7 of it. */
    inline float driveTanh (float x) noexcept
    {
        const float e = fastExp2 (2.8853900817779268f * (x < -9.0f ? -9.0f : (x > 9.0f ? 9.0f : x))); // e^(2x)
        return std::abs (x) < 0.004f ? x - x * x * x * (1.0f / 3.0f) : (e - 1.0f) / (e + 1.0f);
    }

    // A phase that moved by its increment, back into 0..1. The increment of a high note on a
    // detuned second oscillator can exceed a whole cycle at low sample rates, so one
    // subtraction is not enough.
    inline float wrap (float phase) noexcept
    {
        if (phase >= 1.0f)
            phase -= 1.0f;
        return phase >= 1.0f ? phase - (float) (juce::int64) phase : phase;
    }
}

void SynthVoice::reset() noexcept
{
    note = -1;
    velocity = 0.0f;
    frequency = targetFrequency = 440.0f;
    phase1 = phase2 = subPhase = 0.0f;
    ampStage = filterStage = idle;
    ampLevel = filterLevel = 0.0f;
    filterState1 = filterState2 = 0.0f;
    startStamp = 0;
    noise.setSeed (noiseSeedBase + index);
}

void SynthVoice::startRelease() noexcept
{
    if (ampStage == idle)
        return;

    ampStage = releaseStage;
    if (filterStage != idle)
        filterStage = releaseStage;
}

void SynthVoice::renderInto (float* mix, int count, const SynthBlockConstants& block) noexcept
{
    // In passes over a chunk: the envelopes, glide and phases step by step; then the cutoff,
    // the filter coefficients and the oscillators, which depend on nothing before them and
    // are computed for many samples at once; then the filter itself, step by step; then the
    // drive.
    constexpr int chunk = 128;
    const auto& p = *block.preset;
    const float inverseRate = 1.0f / block.sampleRate;
    const float piOverRate = pi * inverseRate;
    const float baseCutoff = block.cutoff * (0.4f * velocity + 0.6f);
    const float velocityGain = 0.65f * velocity + 0.35f;
    const float k = block.damping;

    float dt1[chunk], t1s[chunk], t2s[chunk], subs[chunk], amps[chunk], filterEnvelope[chunk];
    float a1s[chunk], a2s[chunk], a3s[chunk], source[chunk];

    // The state lives in locals for the loops: written through `mix`, the members could not be
    // kept in registers.
    float freq = frequency;
    float t1 = phase1, t2 = phase2, tSub = subPhase;
    int amp = ampStage, filter = filterStage;
    float ampValue = ampLevel, filterValue = filterLevel;
    float s1 = filterState1, s2 = filterState2;

    for (int done = 0; done < count && amp != idle;)
    {
        const int wanted = juce::jmin (chunk, count - done);
        int n = 0;
        for (; n < wanted && amp != idle; ++n)
        {
            freq += (targetFrequency - freq) * block.glideCoefficient;
            const float dt = freq * inverseRate;
            dt1[n] = dt;
            t1s[n] = t1;
            t2s[n] = t2;
            subs[n] = tSub;

            t1 = wrap (t1 + dt);
            t2 = wrap (t2 + dt * block.osc2Ratio);
            tSub = wrap (tSub + 0.5f * dt);

            switch (filter)
            {
                case attackStage:
                    filterValue += block.filterAttackStep;
                    if (filterValue >= 1.0f) { filterValue = 1.0f; filter = decayStage; }
                    break;
                case decayStage:
                    filterValue -= block.filterDecayShare * filterValue;
                    if (filterValue < 0.0001f) filter = sustainStage;
                    break;
                case releaseStage:
                    filterValue -= block.filterDecayShare * filterValue;
                    if (filterValue < 0.00001f) { filterValue = 0.0f; filter = idle; }
                    break;
                default:
                    filterValue = 0.0f;
                    break;
            }
            filterEnvelope[n] = filterValue;

            switch (amp)
            {
                case attackStage:
                    ampValue += block.attackStep;
                    if (ampValue >= 1.0f) { ampValue = 1.0f; amp = decayStage; }
                    break;
                case decayStage:
                    ampValue -= block.decayShare * (ampValue - p.sustain);
                    if (std::abs (ampValue - p.sustain) < 0.0001f) amp = sustainStage;
                    break;
                case sustainStage:
                    ampValue = p.sustain;
                    break;
                default:
                    ampValue -= block.releaseShare * ampValue;
                    if (ampValue < 0.00001f) { ampValue = 0.0f; amp = idle; }
                    break;
            }
            amps[n] = ampValue * velocityGain;
        }

        const float envelopeOctaves = p.filterEnvAmount, maxCutoff = block.maxCutoff;
        for (int i = 0; i < n; ++i)
        {
            float cutoff = baseCutoff * fastExp2 (filterEnvelope[i] * envelopeOctaves);
            cutoff = cutoff < 30.0f ? 30.0f : (cutoff > maxCutoff ? maxCutoff : cutoff);
            const float g = filterTan (piOverRate * cutoff);
            const float a1 = 1.0f / (1.0f + g * (g + k));
            a1s[i] = a1;
            a2s[i] = g * a1;
            a3s[i] = g * g * a1;
        }

        // The noise is drawn in a loop of its own: the generator is a call, and a call in the
        // loop above would make the compiler save and reload the whole state every sample.
        if (p.noiseLevel != 0.0f)
            for (int i = 0; i < n; ++i)
                source[i] = p.noiseLevel * (2.0f * juce::jmin (noise.nextFloat(), 0.9999999f) - 1.0f);
        else
            std::fill (source, source + n, 0.0f);

        addWave (p.osc1Wave, source, t1s, dt1, 1.0f, 1.0f - p.osc2Mix, n);
        addWave (p.osc2Wave, source, t2s, dt1, block.osc2Ratio, p.osc2Mix, n);
        if (p.subLevel != 0.0f)
            for (int i = 0; i < n; ++i)
                source[i] += p.subLevel * sinOfPhase (subs[i]);

        for (int i = 0; i < n; ++i)
        {
            const float u = source[i] - s2;
            const float bp = a1s[i] * s1 + a2s[i] * u;
            const float lp = s2 + a2s[i] * s1 + a3s[i] * u;
            s1 = 2.0f * bp - s1;
            s2 = 2.0f * lp - s2;
            source[i] = lp;
        }

        float* out = mix + done;
        for (int i = 0; i < n; ++i)
            out[i] += driveTanh (p.drive * source[i]) * amps[i];

        done += n;
    }

    frequency = freq;
    phase1 = t1; phase2 = t2; subPhase = tSub;
    ampStage = amp; filterStage = filter;
    ampLevel = ampValue; filterLevel = filterValue;
    filterState1 = s1; filterState2 = s2;
}
